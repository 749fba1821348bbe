// A write cut short by the program's end, end to end: the real program with
// the instrument emulator as /dev/ttyACM0 (testing/virtual-usb), killed
// with SIGKILL while it writes 200 renamed Programs, then started again.
// Sync then says what the write's journal holds, counted within the 200 it
// planned; the renames it was writing ended with the process, so nothing is
// offered to carry on; the record, once closed, stays on disk and Sync no
// longer shows it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  attendi, avviaNelTema, cartellaLibreria, cartellaTemporanea, chiudiFinestra, nellaPagina, programmaConTrivo,
} from './aiuti.mjs';

const STANDIN = process.env.QL_TRIVO_STANDIN;
const CONTROLLO = process.env.QL_EMULATORE;
const FOTO = process.env.QL_FOTO || cartellaTemporanea();
const PIANIFICATE = 200;

let programma;
let casa;
let run = null;
let d;

const js = (codice, ...args) => nellaPagina(d, codice, ...args);
const $ = (sel) => d.findElement(By.css(sel));
const testo = (id) => js(`return document.getElementById("${id}").textContent;`);
const visibile = (id) => js(`return !document.getElementById("${id}").hidden;`);
const emulatore = (riga) => fs.writeFileSync(CONTROLLO, `${riga}\n`);
const bilancioMostrato = () => js('return [...document.querySelectorAll("#syncBal .bal-r")].map((r) => r.textContent);');

async function apri() {
  run = await avviaNelTema(programma, casa, 'light');
  d = run.driver;
}

async function fotografa(nome) {
  fs.writeFileSync(path.join(FOTO, `${nome}.png`), await d.takeScreenshot(), 'base64');
}

async function letturaFinita(cosa) {
  await attendi(async () => {
    if ((await testo('vuotaTitolo')) === 'The reading stopped') throw new Error(`${cosa}: ${await testo('testoLettura')}`);
    return js('return righeQvr.length === 500 && document.querySelector("#btnLeggi .lab").textContent === "Read";');
  }, 120000, cosa);
}

async function apriScrittura() {
  await js('apriSync(); return null;');
  await attendi(async () => (await visibile('sheetSync')) || (await visibile('sheetEsito')), 15000, 'the write sheet');
}

// The ids of the running processes whose program is this test's own copy.
function processiDelProgramma() {
  return fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).filter((n) => {
    try {
      return fs.readlinkSync(`/proc/${n}/exe`) === programma;
    } catch {
      return false;
    }
  }).map(Number);
}

// Every file of the unit's journal folder.
function giornali() {
  const out = [];
  const cerca = (cartella) => {
    for (const e of fs.readdirSync(cartella, { withFileTypes: true })) {
      const p = path.join(cartella, e.name);
      if (e.isDirectory() && e.name === 'giornali') out.push(...fs.readdirSync(p).map((f) => path.join(p, f)));
      else if (e.isDirectory()) cerca(p);
    }
  };
  cerca(cartellaLibreria(casa));
  return out;
}

before(() => {
  assert.ok(STANDIN, 'QL_TRIVO_STANDIN names the TRIVO stand-in');
  assert.ok(CONTROLLO, 'QL_EMULATORE names the emulator control pipe');
  ({ programma } = programmaConTrivo(STANDIN));
  casa = cartellaTemporanea();
});

after(async () => {
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('a write killed half-way is said as it is at the next start, and its record is closed and kept', async () => {
  await apri();
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await $('#cartellaOk').click();
  await letturaFinita('the automatic reading');
  await attendi(() => js('return LISTE !== null;'), 60000, 'the Set Lists of the first reading');

  await js('const f = async () => { for (let s = 100; s < 100 + arguments[0]; s++) '
    + 'await aggiorna(await invoke("rinomina", { slot: s, nome: `cut ${s}` })); }; return f().then(() => null);', PIANIFICATE);
  assert.equal(await js('return bilancio.da_scrivere;'), PIANIFICATE);
  await js('apriSync(); return null;');
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  assert.equal(await testo('syncTitolo'), 'Write to Quiverel');
  await $('#syncVai').click();
  await attendi(async () => (await testo('lavoroFase')) === 'Writing, and reading each one back', 120000, 'the write');
  // Slower from here, so that the program is killed well before the end.
  emulatore('latency-us 1000');
  await attendi(async () => {
    const m = /^(\d+) \/ 200$/.exec(await testo('lavoroN'));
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
  const ok = new Set(righe.filter((r) => /^ok \d{3}$/.test(r)).map((r) => r.slice(3)));
  const mandati = new Set(righe.filter((r) => /^sent \d{3} /.test(r)).map((r) => r.slice(5, 8)));
  const inDubbio = [...mandati].filter((s) => !ok.has(s));
  assert.ok(ok.size >= 15, `${ok.size} read back`);

  // Started again: the reading of the new start, then Sync.
  await apri();
  await attendi(() => js('return lettoDaSolo;'), 30000, 'the reading at start-up');
  await letturaFinita('the reading at start-up');
  await attendi(() => js('return LISTE !== null && !strumentoOccupato();'), 60000, 'the Set Lists of that reading');
  await apriScrittura();
  assert.equal(await testo('syncTitolo'), 'Last time, the write stopped halfway');
  assert.equal(await testo('syncIntro'),
    `This is where it stopped. ${ok.size} of the ${PIANIFICATE} positions it was writing are already on the instrument.`);
  const attesi = [`${ok.size}slots written and read back`];
  if (inDubbio.length > 0) attesi.push(`${inDubbio.length}sent, never read back — ${inDubbio.join(', ')}`);
  attesi.push(`${PIANIFICATE - ok.size}still to do`);
  assert.deepEqual(await bilancioMostrato(), attesi);
  assert.match(await testo('syncCoperti'), new RegExp('^Everything that was on the instrument before is in backup .+\\. '
    + `The rest of that write ended with the program: ${ok.size + inDubbio.length} of ${PIANIFICATE} reached the instrument; `
    + 'read it to see what it holds now\\.$'));
  assert.equal(await testo('syncVai'), 'Close this record');
  await fotografa('scrittura-uccisa-light');

  await $('#syncVai').click();
  await attendi(async () => !(await visibile('sheetSync')), 15000, 'the sheet to close');
  assert.equal(await visibile('sheetEsito'), false, 'no report of a write');
  assert.match(await testo('piedeDx'), /The record of that write is closed\./);
  await fotografa('scrittura-uccisa-chiusa-light');
  const dopo = fs.readFileSync(trovati[0], 'utf8').split('\n').filter((r) => r !== '');
  assert.match(dopo.at(-1), /^closed \d+$/);
  assert.deepEqual(giornali(), trovati, 'the journal is kept');
  assert.equal(await js('return invoke("prepara_sync").then((p) => p.interrotta);'), null);

  // The reading at this start took what the instrument holds: Sync has
  // nothing more to say.
  await apriScrittura();
  assert.equal(await visibile('sheetSync'), false);
  assert.equal(await testo('esitoTitolo'), 'Nothing to write');
  assert.equal(await chiudiFinestra(run), 0);
  run = null;
});
