// A write told to end by the system, end to end: the real program with the
// instrument emulator as /dev/ttyACM0 (testing/virtual-usb), driven by keys
// and clicks, sent SIGTERM (as at a logout) while it writes the insert-move
// of P003 to P022 (20 slots). It stops as a pulled cable stops it, between
// two slots: every slot it sent was read back, none is left half-written
// or in doubt, its journal stays unfinished for the next start to carry on,
// and the program ends with status 0 instead of where the signal found it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { attendi, attendiLavoro, avviaNelTema, comandiDellaPagina, premiSync, processiDi } from './aiuti.mjs';
import { emulatore, fileDelleCartelle, preparaBanco } from './banco_usb.mjs';
import { ascoltaMenu, scegliNelMenu } from './menu.mjs';

const DA = 3;
const A = 22;
const PIANIFICATE = A - DA + 1;

let programma;
let casa;
let run = null;
let d;

const { js, $, testo, visibile, tasti } = comandiDellaPagina(() => d);
// The processes of this test's own copy of the program.
const processiDelProgramma = () => processiDi(programma);
// Every file of the unit's journal folder.
const giornali = () => fileDelleCartelle(casa, 'giornali');

before(() => {
  ({ programma, casa } = preparaBanco({ emulatore: true }));
});

after(async () => {
  emulatore('latency-us 150');
  await run?.fine();
});

test('SIGTERM during a write of 20 slots stops it between two slots, each slot sent read back, and ends the program', async () => {
  run = await avviaNelTema(programma, casa);
  d = run.driver;
  await ascoltaMenu(d);
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await $('#cartellaOk').click();
  await attendiLavoro(d, () => js('return righeQvr.length === 500 && document.querySelector("#btnLeggi .lab").textContent === "Read";'),
    120000, 'the automatic reading');
  await attendi(() => js('return LISTE !== null && !strumentoOccupato();'), 60000, 'the Set Lists of the first reading');

  // P003 to 022 by insertion: the row clicked, Move from the menu, the slot typed.
  await $(`#listaQvr .row[data-slot="${DA}"]`).click();
  assert.deepEqual(await scegliNelMenu(d, 'sposta'), ['sposta']);
  await attendi(() => visibile('sheetSposta'), 5000, 'the Move sheet');
  await attendi(() => js('return document.activeElement === document.getElementById("spostaA");'), 5000, 'the field');
  await tasti(String(A));
  await $('#sheetSposta .scelta:last-child').click();
  await $('#spostaOk').click();
  await attendi(async () => (await js('return bilancio !== null && bilancio.da_scrivere;')) === PIANIFICATE, 15000,
    'the move pending');

  await premiSync(d);
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  await $('#syncVai').click();
  await attendiLavoro(d, async () => (await testo('lavoroFase')) === 'Writing, and reading each one back', 120000, 'the write');
  // Slower from here, so that the signal comes well before the end.
  emulatore('latency-us 2000');
  await attendiLavoro(d, async () => {
    const m = new RegExp(`^(\\d+) / ${PIANIFICATE}$`).exec(await testo('lavoroN'));
    return m !== null && Number(m[1]) >= 5;
  }, 120000, 'five slots written');
  const vivi = processiDelProgramma();
  assert.equal(vivi.length, 1, `the program's processes: ${vivi.join(', ')}`);
  process.kill(vivi[0], 'SIGTERM');
  const { status } = await run.esito(60000);
  assert.equal(status, 0, 'the program ended as a close ends it');
  await run.fine();
  run = null;

  const trovati = giornali();
  assert.equal(trovati.length, 1, trovati.join('\n'));
  const righe = fs.readFileSync(trovati[0], 'utf8').split('\n').filter((r) => r !== '');
  assert.ok(!righe.some((r) => r.startsWith('finished')), 'the stopped run stays unfinished');
  assert.ok(!righe.some((r) => r.startsWith('fail')), 'no slot failed');
  // The last line is a slot read back: nothing was cut in the middle.
  assert.match(righe.at(-1), /^(ok|skip) \d{3}$/);
  const raggiunte = new Set(righe.filter((r) => /^(ok|skip) \d{3}$/.test(r)).map((r) => r.slice(-3)));
  const mandati = new Set(righe.filter((r) => /^sent \d{3} /.test(r)).map((r) => r.slice(5, 8)));
  assert.deepEqual([...mandati].filter((s) => !raggiunte.has(s)), [], 'no slot sent without its read-back');
  assert.ok(raggiunte.size >= 5 && raggiunte.size < PIANIFICATE, `${raggiunte.size} read back`);
});
