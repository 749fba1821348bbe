// A write cut short by the program's end, end to end: the real program with
// the instrument emulator as /dev/ttyACM0 (testing/virtual-usb), driven by
// keys and clicks, killed with SIGKILL while it writes the insert-move of
// P003 to 499 (497 slots), then started again. With no key pressed, the
// next start says over the rows that the last write stopped half-way,
// counted as its journal holds it; the band's button opens its sheet,
// which names the Program that was on 003, now on the instrument nowhere,
// and the backup that holds it. The moves it was writing ended with the
// process, so nothing is offered to carry on; the record, once closed,
// stays on disk, and the band goes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import {
  attendi, attendiLavoro, avviaNelTema, cartellaFoto, chiudiFinestra, comandiDellaPagina, fotografaAlleDimensioni,
  premiSync, processiDi,
} from './aiuti.mjs';
import { emulatore, fileDelleCartelle, letturaFinita as lettura, preparaBanco } from './banco_usb.mjs';
import { ascoltaMenu, scegliNelMenu } from './menu.mjs';

const FOTO = cartellaFoto();
const DA = 3;
const A = 499;
const PIANIFICATE = A - DA + 1;

let programma;
let casa;
let run = null;
let d;

const { js, $, testo, visibile, tasti } = comandiDellaPagina(() => d);
const bilancioMostrato = () => js('return [...document.querySelectorAll("#syncBal .bal-r")].map((r) => r.textContent);');
const tre = (n) => String(n).padStart(3, '0');

async function apri(tema = 'light') {
  run = await avviaNelTema(programma, casa, tema);
  d = run.driver;
  await ascoltaMenu(d);
}

const fotografa = (nome) => fotografaAlleDimensioni(d, FOTO, nome);

const letturaFinita = (cosa) => lettura(d, cosa);
// The processes of this test's own copy of the program.
const processiDelProgramma = () => processiDi(programma);
// Every file of the unit's journal folder.
const giornali = () => fileDelleCartelle(casa, 'giornali');

before(() => {
  ({ programma, casa } = preparaBanco({ emulatore: true }));
});

after(async () => {
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('a write killed half-way is said at the next start before any key, and its sheet names the Program now nowhere', async () => {
  await apri();
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await $('#cartellaOk').click();
  await letturaFinita('the automatic reading');
  await attendi(() => js('return LISTE !== null && !strumentoOccupato();'), 60000, 'the Set Lists of the first reading');
  const spostato = await js(`return righeQvr[${DA}].nome;`);
  assert.ok(spostato, 'the Program moved has a name');

  // P003 to 499 by insertion: the row clicked, Move from the menu, the slot typed.
  await $(`#listaQvr .row[data-slot="${DA}"]`).click();
  assert.deepEqual(await scegliNelMenu(d, 'sposta'), ['sposta']);
  await attendi(() => visibile('sheetSposta'), 5000, 'the Move sheet');
  await attendi(() => js('return document.activeElement === document.getElementById("spostaA");'), 5000, 'the field');
  await tasti(String(A));
  await $('#sheetSposta .scelta:last-child').click();
  assert.equal(await js('return document.querySelector("#sheetSposta input[value=inserisci]").checked;'), true);
  await $('#spostaOk').click();
  await attendi(async () => (await js('return bilancio !== null && bilancio.da_scrivere;')) === PIANIFICATE, 15000,
    'the move pending');

  await premiSync(d);
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  assert.equal(await testo('syncTitolo'), 'Write to Quiverel');
  await $('#syncVai').click();
  await attendiLavoro(d, async () => (await testo('lavoroFase')) === 'Writing, and reading each one back', 120000, 'the write');
  // Slower from here, so that the program is killed well before the end.
  emulatore('latency-us 1000');
  await attendiLavoro(d, async () => {
    const m = new RegExp(`^(\\d+) / ${PIANIFICATE}$`).exec(await testo('lavoroN'));
    return m !== null && Number(m[1]) >= 15;
  }, 120000, 'fifteen slots written');
  const vivi = processiDelProgramma();
  assert.equal(vivi.length, 1, `the program's processes: ${vivi.join(', ')}`);
  process.kill(vivi[0], 'SIGKILL');
  const { status } = await run.esito();
  assert.equal(status, 137);
  await run.fine();
  run = null;
  emulatore('latency-us 150');

  const trovati = giornali();
  assert.equal(trovati.length, 1, trovati.join('\n'));
  const righe = fs.readFileSync(trovati[0], 'utf8').split('\n');
  assert.ok(!righe.some((r) => r.startsWith('finished')), 'the killed run stays unfinished');
  assert.ok(righe.includes(`planned ${PIANIFICATE}`));
  const raggiunte = new Set(righe.filter((r) => /^(ok|skip) \d{3}$/.test(r)).map((r) => r.slice(-3)));
  const mandati = new Set(righe.filter((r) => /^sent \d{3} /.test(r)).map((r) => r.slice(5, 8)));
  const inDubbio = [...mandati].filter((s) => !raggiunte.has(s));
  assert.ok(raggiunte.size >= 15, `${raggiunte.size} read back`);
  assert.ok(!raggiunte.has(tre(A)) && !mandati.has(tre(A)), 'killed before the moved Program was written to 499');

  // Started again, and no key pressed: the reading by itself, and the band.
  await apri();
  await attendi(() => js('return lettoDaSolo;'), 30000, 'the reading at start-up');
  await letturaFinita('the reading at start-up');
  await attendi(() => js('return LISTE !== null && !strumentoOccupato();'), 60000, 'the Set Lists of that reading');
  await attendi(() => visibile('fasciaInterrotta'), 15000, 'the band over the rows');
  // The start's own reading read the slot the kill left in doubt: the rows
  // say what it holds, and the band no longer calls it in doubt.
  assert.equal(await js('return righeQvr.filter((r) => r.in_dubbio === true).length;'), 0);
  assert.equal(await testo('fasciaInterrottaT'),
    `The last write stopped halfway: ${raggiunte.size} of its ${PIANIFICATE} slots reached the instrument. `
    + '1 Program it held before the write is now nowhere on it.');
  // Nothing is pending, and Sync is there for it.
  assert.equal(await js('return bilancio.da_scrivere;'), 0);
  assert.equal(await js('return document.getElementById("btnSync").disabled;'), false);
  // The Program moved is in no row.
  assert.equal(await js('return righeQvr.filter((r) => r.nome === arguments[0]).length;', spostato), 0);
  await fotografa('scrittura-uccisa-fascia-light');

  await $('#btnFasciaInterrotta').click();
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  assert.equal(await testo('syncTitolo'), 'Last time, the write stopped halfway');
  const sono = raggiunte.size === 1 ? 'is' : 'are';
  assert.equal(await testo('syncIntro'),
    `This is where it stopped. ${raggiunte.size} of the ${PIANIFICATE} positions it was writing ${sono} already on the instrument.`);
  const attesi = [`${raggiunte.size}${raggiunte.size === 1 ? 'slot' : 'slots'} written and read back`];
  if (inDubbio.length > 0) attesi.push(`${inDubbio.length}sent, never read back — ${inDubbio.join(', ')}`);
  attesi.push(`${PIANIFICATE - raggiunte.size - inDubbio.length}never sent`);
  assert.deepEqual(await bilancioMostrato(), attesi);
  const coperti = await testo('syncCoperti');
  assert.match(coperti, /^Everything that was on the instrument before is in backup \d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)?\. /);
  assert.ok(coperti.includes(`One of its Programs is now on the instrument nowhere: P${tre(DA)} ${spostato}. `
    + 'Restore from a Backup… (Instrument › Backups) gets it back.'), coperti);
  assert.match(coperti, /The changes it had still to write ended with the program that ran it, so there is nothing to carry on\./);
  assert.equal(await testo('syncVai'), 'Close this record');
  await fotografa('scrittura-uccisa-light');

  // The same start in the dark theme, for its screenshots: the record is
  // still open, so the band is there again by itself.
  await tasti(Key.ESCAPE);
  await attendi(async () => !(await visibile('sheetSync')), 15000, 'the sheet to close');
  assert.equal(await chiudiFinestra(run), 0);
  run = null;
  await apri('dark');
  await letturaFinita('the reading at the dark start');
  await attendi(() => js('return LISTE !== null && !strumentoOccupato();'), 60000, 'the Set Lists of the dark start');
  await attendi(() => visibile('fasciaInterrotta'), 30000, 'the band in the dark theme');
  await fotografa('scrittura-uccisa-fascia-dark');
  await $('#btnFasciaInterrotta').click();
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet in the dark theme');
  assert.equal(await testo('syncVai'), 'Close this record');
  await fotografa('scrittura-uccisa-dark');

  await $('#syncVai').click();
  await attendi(async () => !(await visibile('sheetSync')), 15000, 'the sheet to close');
  assert.equal(await visibile('sheetEsito'), false, 'no report of a write');
  assert.match(await testo('piedeDx'), /The record of that write is closed\./);
  assert.equal(await visibile('fasciaInterrotta'), false, 'the band goes with the record');
  assert.equal(await js('return document.getElementById("btnSync").disabled;'), true);
  await fotografa('scrittura-uccisa-chiusa-light');
  const dopo = fs.readFileSync(trovati[0], 'utf8').split('\n').filter((r) => r !== '');
  assert.match(dopo.at(-1), /^closed \d+$/);
  assert.deepEqual(giornali(), trovati, 'the journal is kept');
  assert.equal(await js('return invoke("prepara_sync").then((p) => p.interrotta);'), null);

  // The reading at this start took what the instrument holds: Sync has
  // nothing more to say.
  assert.deepEqual(await scegliNelMenu(d, 'sync'), ['sync']);
  await attendi(() => visibile('sheetEsito'), 15000, 'the result sheet');
  assert.equal(await visibile('sheetSync'), false);
  assert.equal(await testo('esitoTitolo'), 'Nothing to write');
  assert.equal(await chiudiFinestra(run), 0);
  run = null;
});
