// A reading kept in a prepared library, loaded by the real engine and drawn
// as the instrument pane's rows: slot labels, names and tags as stored, the
// count and the footer, and the search box narrowing the rows as one types.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  PROGRAMMA, attendi, avvia, caricaCache, cartellaLibreria, cartellaFoto, cartellaTemporanea, comandiDellaPagina,
  lasciaSenzaCartella, righeDellaLista, riscrivi,
} from './aiuti.mjs';

const PREPARA = process.env.QL_PREPARA;
const FOTO = cartellaFoto();
const SERIE = 'QV7F3A21B9';
const SLOT = 300;

let run;
let d;
let libreria;
let caricata;

const { $, js, testo } = comandiDellaPagina(() => d);
const righeQvr = () => righeDellaLista(d, 'listaQvr');
const slotMostrati = async () => (await righeQvr()).map((r) => Number(r.slot));

before(async () => {
  assert.ok(PREPARA, 'QL_PREPARA names the library preparer');
  const cartella = cartellaTemporanea();
  libreria = JSON.parse(execFileSync(PREPARA, [cartellaLibreria(cartella), SERIE, String(SLOT)],
    { encoding: 'utf8' }));
  run = await avvia(PROGRAMMA, cartella);
  d = run.driver;
  await attendi(() => js('return typeof avvio === "function" && TAG.length > 0;'), 30000, 'the page to start');
  await lasciaSenzaCartella(d);
  caricata = await caricaCache(d, SERIE);
});

after(async () => {
  await run?.fine();
});

const PREPARATI = [
  { slot: 7, etichetta: 'P007', nome: 'Zephyr Choir', tags: ['Pad', 'Soft', 'Ambient'] },
  { slot: 42, etichetta: 'P042', nome: 'Low <b>Rumble', tags: ['Bass', 'Dark'] },
  { slot: 250, etichetta: 'P250', nome: 'Dark Zephyr', tags: ['Pad', 'Dark'] },
];

test('the cached reading comes back from the prepared snapshot', async () => {
  assert.deepEqual(caricata, { ok: true, fotografia: libreria.fotografia, righe: SLOT });
  assert.equal(await js('return document.getElementById("listaQvr").hidden;'), false);
  assert.equal(await js('return document.getElementById("vuotaQvr").hidden;'), true);
  assert.deepEqual(await slotMostrati(), libreria.righe.map((r) => r.slot));
});

test('rows show the stored slot labels, names and tags', async () => {
  const righe = new Map((await righeQvr()).map((r) => [Number(r.slot), r]));
  for (const atteso of PREPARATI) {
    const r = righe.get(atteso.slot);
    assert.deepEqual({ etichetta: r.etichetta, nome: r.nome, tags: r.tags },
      { etichetta: atteso.etichetta, nome: atteso.nome, tags: atteso.tags });
  }
  // a name is text, never markup
  assert.equal(await js('return document.querySelectorAll("#listaQvr b").length;'), 0);
  assert.ok(righe.get(42).nome.includes('<b>'));

  const vuoti = libreria.righe.filter((r) => r.vuoto).map((r) => r.slot);
  assert.ok(vuoti.length > 0, 'the prepared bank has empty slots');
  const mostrati = [...righe.values()].filter((r) => r.classi.includes('vuoto')).map((r) => [Number(r.slot), r.nome]);
  assert.deepEqual(mostrati, vuoti.map((s) => [s, '—']));
});

test('the count and the footer tell named Programs from free slots', async () => {
  const nominati = libreria.righe.filter((r) => !r.vuoto).length;
  assert.equal(await testo('cntQvr'), `${nominati} named Programs`);
  assert.equal(await testo('piede'), `${nominati} Programs · ${SLOT - nominati} free slots`);
  // a cached reading leaves nothing to write
  assert.equal(await js('return document.getElementById("btnSync").disabled;'), true);
});

test('typing in the search box narrows the rows', async () => {
  const etichette = new Map(await js('return TAG.map((t) => [t.id, t.etichetta]);'));
  const attesi = (q) => libreria.righe.filter((r) => [r.nome, r.etichetta, ...r.tags.map((t) => etichette.get(t))]
    .some((s) => s.toLowerCase().includes(q.toLowerCase()))).map((r) => r.slot);
  const casi = [
    { q: 'zephyr', slot: [7, 250] },
    { q: 'P042', slot: attesi('P042') },
    { q: 'ambient', slot: attesi('ambient') },
  ];
  assert.ok(casi[1].slot.includes(42));
  assert.ok(casi[2].slot.includes(7));
  const cerca = await $('#cerca');
  for (const caso of casi) {
    await cerca.sendKeys(caso.q);
    assert.deepEqual(await slotMostrati(), caso.slot, caso.q);
    assert.equal(await testo('cntQvr'), `${caso.slot.length} of ${SLOT} shown`, caso.q);
    if (caso.q === 'zephyr') {
      fs.writeFileSync(path.join(FOTO, 'cache-cerca.png'), await d.takeScreenshot(), 'base64');
    }
    await riscrivi(cerca);
  }
  assert.equal((await slotMostrati()).length, SLOT);
});

test('screenshot of the cached reading', async () => {
  const file = path.join(FOTO, 'cache.png');
  fs.writeFileSync(file, await d.takeScreenshot(), 'base64');
  assert.ok(fs.statSync(file).size > 1000);
  console.log(`screenshots in ${FOTO}`);
});
