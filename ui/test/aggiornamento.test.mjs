// The update's installation, as the offer's button runs it: what the result
// sheet says when the engine answers an error.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, calma, shell } from './carica.mjs';

const OFFERTA = { versione: '1.0.1', versione_attuale: '1.0.0', note: '' };

// The offer's install button, clicked once the engine answers `errore`.
async function installa(errore) {
  const s = shell({ installa_aggiornamento: new Error(errore) });
  const p = await carica({ shell: s });
  let clic = null;
  p.el('installaAgg').addEventListener = (tipo, fn) => {
    if (tipo === 'click') clic = fn;
  };
  p.ctx.proponiAggiornamento(OFFERTA, true);
  assert.ok(clic, 'the offer has an install button');
  clic();
  for (let i = 0; i < 5; i++) await calma();
  assert.equal(s.chiamate.filter((c) => c[0] === 'installa_aggiornamento').length, 1);
  return { titolo: p.el('esitoTitolo').textContent, testo: p.el('esitoTesto').textContent };
}

test('a failed installation is titled by what the engine says happened', async () => {
  const casi = [
    ['version 1.0.1 is installed, but the program could not start again (No such file or directory). '
      + 'Quit Quiverel Librarian and start it again to use the new version.', 'The update is installed'],
    ['something is being written to the instrument right now. Let it finish, then update.', 'The update was not installed'],
    ['the signature does not match: version 1.0.1 is installed, but nothing', 'The update was not installed'],
  ];
  for (const [errore, titolo] of casi) {
    const r = await installa(errore);
    assert.equal(r.titolo, titolo, errore);
    assert.equal(r.testo, errore);
  }
});
