// A Set List write changes only what its sheet names, end to end with the
// instrument on the cable (the emulator as /dev/ttyACM0 and the TRIVO
// stand-in, inside testing/virtual-usb's namespace): a list renamed and not
// written survives a restart while the others are taken from the
// instrument as it holds them now, so the Write sheet names that list alone
// and the write touches nothing else; a list changed on the instrument's
// panel while the Write sheet is open is not written over, and the next
// sheet names the position before the user writes it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  attendi, avviaNelTema, cartellaFoto, chiudiIlFoglioEsito, comandiDellaPagina, corseDiTrivo, esitoDelFoglio,
  fotografaAlleDimensioni, premiSync,
} from './aiuti.mjs';
import { emulatore, letturaFinita as lettura, preparaBanco } from './banco_usb.mjs';
import { chiediChiusura } from './menu.mjs';

const FOTO = cartellaFoto();
const TENUTE = 'Programs read. Your changes to Set List L8 are kept, not yet written.';

let programma;
let statoTrivo;
let casa;
let run = null;
let d;
let slot;  // named slots of the instrument: [a, b, c, e]

const { js, visibile } = comandiDellaPagina(() => d);
const esitoMostrato = (cosa) => esitoDelFoglio(d, cosa, 120000);
const bilancioMostrato = () => js('return [...document.querySelectorAll("#syncBal .bal-r")].map((r) => r.textContent);');

// The instrument's Set List file, as the stand-in keeps it: read and
// changed "on its panel".
const FILE = () => path.join(statoTrivo, 'setlists.bin');
const BASE = (n) => 160 + 200 * (n - 1);
function nomeSullo(n) {
  return fs.readFileSync(FILE()).subarray(16 * n, 16 * n + 16).toString('latin1').replace(/\0+$/, '');
}
const posizioneSullo = (n, p) => fs.readFileSync(FILE()).readUInt16LE(BASE(n) + 2 * p);
function sulPannello(n, p, valore) {
  const b = fs.readFileSync(FILE());
  b.writeUInt16LE(valore, BASE(n) + 2 * p);
  fs.writeFileSync(FILE(), b);
}
function fileListe(liste) {
  const b = Buffer.alloc(2000);
  b.write('QVSL\x01', 0, 'latin1');
  for (let n = 1; n <= 9; n++) {
    const l = liste[n] ?? { nome: `Set List ${n}`, slot: [] };
    b.write(l.nome, 16 * n, 'latin1');
    for (let i = 1; i < 100; i++) b.writeUInt16LE(l.slot[i - 1] ?? 1, BASE(n) + 2 * i);
  }
  return b;
}

async function apri() {
  run = await avviaNelTema(programma, casa, 'light');
  d = run.driver;
}

const letturaFinita = (cosa) => lettura(d, cosa, 'lettoDaSolo && strumentoInUso === null');

async function apriScrittura() {
  await premiSync(d);
  await attendi(() => visibile('sheetSync'), 60000, 'the write sheet');
}

async function scrivi() {
  await (await d.findElement(By.id('syncVai'))).click();
  return esitoMostrato('the Set List write');
}

before(() => {
  ({ programma, stato: statoTrivo, casa } = preparaBanco({ emulatore: true }));
  // Slot 001 without a name: a position never set then reads as empty.
  emulatore('save 1');
});

after(async () => {
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('a first start reads the instrument; its lists are read again once they play sounds', async () => {
  await apri();
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await (await d.findElement(By.id('cartellaOk'))).click();
  await letturaFinita('the first reading');
  await attendi(() => js('return LISTE !== null && LISTE.mai_lette === false;'), 60000, 'the Set Lists');
  slot = await js('return righeQvr.filter((r) => r.slot >= 10 && !r.vuoto).slice(0, 4).map((r) => r.slot);');
  const [a, b, c] = slot;
  fs.writeFileSync(FILE(), fileListe({ 3: { nome: 'Live', slot: [a] }, 9: { nome: 'Encore', slot: [b, 1, 1, 1, c] } }));
  // Read again by the user, which takes every list from the instrument.
  const corse = corseDiTrivo(statoTrivo).length;
  await js('LISTE = null; return null;');
  await (await d.findElement(By.id('btnLeggi'))).click();
  await attendi(() => corseDiTrivo(statoTrivo).slice(corse).includes('download_all_setlists'), 120000, 'the Set Lists read');
  await attendi(() => js('return LISTE !== null && LISTE.liste[8].voci[0] !== null;'), 60000, 'the Set Lists on the page');
  assert.deepEqual(await js('return LISTE.liste[8].voci.slice(0, 5).map((v) => v && v.slot);'), [b, null, null, null, c]);
});

test('a list renamed and not written is kept across a restart; the others come from the instrument as it is now', async () => {
  const [, b, , e] = slot;
  await js('return invoke("lista_nome", { numero: 8, nome: "encore" }).then((l) => { LISTE = l; disegnaListe(); });');
  await attendi(async () => JSON.stringify(await js('return listeDaScrivere;')) === '[8]', 10000, 'L8 pending');
  chiediChiusura();
  await attendi(() => visibile('sheetEsito'), 10000, 'the close question');
  await (await d.findElement(By.id('confSi'))).click().catch(() => {});
  assert.equal((await run.esito(30000)).status, 0);
  await run.fine();
  run = null;

  // While the program is closed, L9 is changed on the instrument's panel.
  assert.equal(posizioneSullo(9, 1), b);
  sulPannello(9, 1, e);

  await apri();
  await letturaFinita('the reading of the new start');
  await attendi(async () => (await js('return avvisoPiede && avvisoPiede.html;')) === TENUTE, 60000, 'the notice');
  await attendi(() => js('return LISTE !== null && LISTE.liste[8].voci[0] !== null;'), 30000, 'the lists drawn');
  assert.equal(await js('return LISTE.liste[7].nome;'), 'encore');
  assert.equal(await js('return LISTE.liste[8].voci[0].slot;'), e, 'L9 as the instrument holds it now');
  assert.deepEqual(await js('return listeDaScrivere;'), [8]);

  await apriScrittura();
  const righe = await bilancioMostrato();
  assert.equal(righe[0], '1Set List written — L8');
  assert.ok(!righe.some((r) => /L3|L9/.test(r)), righe.join(' | '));
  await js('cambiaVista("liste"); return null;');
  await fotografaAlleDimensioni(d, FOTO, 'liste-sheet');
  const r = await scrivi();
  assert.equal(r.titolo, 'Done');
  assert.equal(r.testo, 'Set Lists: 1 written and read back, 0 slots and 1 name.');
  assert.equal(nomeSullo(8), 'encore');
  assert.equal(posizioneSullo(9, 1), e, 'L9 not written over');
  assert.equal(posizioneSullo(3, 1), slot[0], 'L3 not touched');
  await chiudiIlFoglioEsito(d);
  assert.equal(await js('return avvisoPiede;'), null, 'no notice that L8 is still to be written');
});

test('a panel change while the Write sheet is open stops the write; the next sheet names it', async () => {
  const [, , c, e] = slot;
  await js('return invoke("lista_nome", { numero: 9, nome: "late" }).then((l) => { LISTE = l; disegnaListe(); });');
  await attendi(async () => JSON.stringify(await js('return listeDaScrivere;')) === '[9]', 10000, 'L9 pending');
  await apriScrittura();
  assert.equal((await bilancioMostrato())[0], '1Set List written — L9');
  sulPannello(9, 5, e);
  let r = await scrivi();
  assert.equal(r.titolo, 'Set Lists not written');
  assert.equal(r.testo, 'The Set Lists were not written: The Set Lists on this Quiverel changed since the plan above '
    + 'was drawn up. Nothing was written. Look at it again.\nNow the write would change L9.');
  assert.equal(posizioneSullo(9, 5), e, 'the panel change stands');
  assert.equal(nomeSullo(9), 'Encore');
  await fotografaAlleDimensioni(d, FOTO, 'liste-rifiuto');
  await chiudiIlFoglioEsito(d);

  await apriScrittura();
  const righe = await bilancioMostrato();
  assert.ok(righe.includes('1changed on the instrument since the Set Lists were read, and this write puts your version there — L9:05'),
    righe.join(' | '));
  assert.equal(await visibile('syncAvviso'), true);
  await fotografaAlleDimensioni(d, FOTO, 'liste-pannello');
  r = await scrivi();
  assert.equal(r.titolo, 'Done');
  assert.equal(r.testo, 'Set Lists: 1 written and read back, 1 slot and 1 name.');
  assert.equal(posizioneSullo(9, 5), c, 'written after the sheet named it');
  await chiudiIlFoglioEsito(d);
  for (const nome of ['liste-sheet', 'liste-rifiuto', 'liste-pannello']) {
    for (const [w, h] of [[1180, 760], [940, 560]]) {
      assert.ok(fs.statSync(`${FOTO}/${nome}-${w}x${h}.png`).size > 1000, `${nome} ${w}x${h}`);
    }
  }
});
