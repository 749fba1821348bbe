// The page's local storage survives a restart.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PROGRAMMA_E2E, avvia, cartellaTemporanea } from './aiuti.mjs';

test('local storage written in one run is there in the next', async () => {
  const cartella = cartellaTemporanea();
  const primo = await avvia(PROGRAMMA_E2E, cartella);
  try {
    await primo.driver.executeScript('localStorage.setItem("unita", "QV-1");');
    await primo.driver.close();
    assert.equal((await primo.esito()).status, 0);
  } finally {
    await primo.fine();
  }
  const secondo = await avvia(PROGRAMMA_E2E, cartella);
  try {
    assert.equal(await secondo.driver.executeScript('return localStorage.getItem("unita");'), 'QV-1');
  } finally {
    await secondo.fine();
  }
});
