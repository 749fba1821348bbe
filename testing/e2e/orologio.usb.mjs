// The computer's clock two hours ahead, then put right, end to end: the
// real program with the instrument emulator as /dev/ttyACM0
// (testing/virtual-usb), driven by keys and clicks. The first start runs
// under libfaketime with the clock two hours ahead, so that its automatic
// reading is stamped then; the next start runs with the clock right. There
// a Program renamed and written stays written in its row, with nothing
// pending, and a second write of the same slot is not taken for someone
// else's save on the panel; the start after that still shows it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import {
  attendi, attendiLavoro, avviaNelTema, chiudiFinestra, chiudiIlFoglioEsito, comandiDellaPagina, premiSync, riscrivi,
} from './aiuti.mjs';
import { fileDelleCartelle, letturaFinita as lettura, preparaBanco } from './banco_usb.mjs';

const FAKETIME = process.env.QL_FAKETIME || '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';
const AVANTI_S = 2 * 3600;
// A row in view at the default window size.
const SLOT = 5;

let programma;
let avanti;  // the program under a clock two hours ahead
let casa;
let run = null;
let d;

const { js, $, testo, visibile, tasti } = comandiDellaPagina(() => d);
const riga = () => js(`return [righeQvr[${SLOT}].nome, righeQvr[${SLOT}].stato];`);

async function apri(binario) {
  run = await avviaNelTema(binario, casa);
  d = run.driver;
}

async function chiudi() {
  assert.equal(await chiudiFinestra(run), 0);
  run = null;
}

async function letturaFinita(cosa) {
  await lettura(d, cosa);
  await attendi(() => js('return LISTE !== null && !strumentoOccupato();'), 60000, `the Set Lists of ${cosa}`);
}

// When each snapshot of the library says it was taken, in seconds.
function tempiDelleCopie() {
  return fileDelleCartelle(casa, 'snapshots').map((f) => /\ntaken (\d+)\n/.exec(fs.readFileSync(f, 'utf8')))
    .filter((m) => m).map((m) => Number(m[1]));
}

// The row of SLOT renamed by keys: clicked, Enter, the name typed, Enter.
// Lower case: WebDriver's capitals arrive in lower case under Xvfb.
async function rinomina(nome) {
  await $(`#listaQvr .row[data-slot="${SLOT}"]`).click();
  await tasti(Key.ENTER);
  await attendi(() => js('return document.activeElement instanceof HTMLInputElement;'), 5000, 'the name field');
  await riscrivi(await $('#rinInput'), nome, Key.ENTER);
  let visto = null;
  try {
    await attendi(async () => {
      visto = [...await riga(), await js('return bilancio.da_scrivere;')];
      return visto[1] === 'nome' && visto[2] === 1;
    }, 15000, `${nome} pending`);
  } catch (e) {
    throw new Error(`${e.message}: the row shows ${JSON.stringify(visto)}`);
  }
}

// Write, from the Sync button; answers the title of what came back: the
// report, or the refusal over a save on the panel.
async function scrivi() {
  await premiSync(d);
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  await $('#syncVai').click();
  let titolo = null;
  await attendiLavoro(d, async () => {
    if (await visibile('sheetEsito')) titolo = await testo('esitoTitolo');
    else if (await visibile('sheetSync') && (await testo('syncTitolo')).startsWith('Someone saved')) titolo = await testo('syncTitolo');
    return titolo !== null;
  }, 120000, 'the write');
  return titolo;
}

before(() => {
  assert.ok(fs.existsSync(FAKETIME), `libfaketime at ${FAKETIME} (scripts/setup installs it)`);
  ({ programma, casa } = preparaBanco({ emulatore: true }));
  // Monotonic clocks stay true, so that the toolkit's timers run as ever.
  avanti = path.join(path.dirname(programma), 'avanti.sh');
  fs.writeFileSync(avanti, `#!/bin/sh\nLD_PRELOAD="${FAKETIME}" FAKETIME="+${AVANTI_S}" `
    + `FAKETIME_DONT_FAKE_MONOTONIC=1 exec "${programma}" "$@"\n`, { mode: 0o755 });
});

after(async () => {
  await run?.fine();
});

test('started with its clock ahead, then right: a write stays written and the next one is not refused', async () => {
  await apri(avanti);
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await $('#cartellaOk').click();
  await letturaFinita('the automatic reading, two hours ahead');
  const ora = Math.floor(Date.now() / 1000);
  const tempi = tempiDelleCopie();
  assert.equal(tempi.length, 1);
  assert.ok(tempi[0] > ora + AVANTI_S - 600, `the reading stamped ahead: ${tempi[0]} against ${ora}`);
  await chiudi();

  await apri(programma);
  await attendi(() => js('return lettoDaSolo;'), 30000, 'the reading at start-up');
  await letturaFinita('the reading at the start with the clock right');
  await rinomina('clock right');
  assert.equal(await scrivi(), 'Done');
  assert.match(await testo('esitoTesto'), /^1 slot written and read back\./);
  await chiudiIlFoglioEsito(d);
  assert.deepEqual(await riga(), ['clock right', 'identico']);
  assert.equal(await js('return bilancio.da_scrivere;'), 0);
  assert.equal(await testo('syncLab'), 'Sync');

  await rinomina('again');
  assert.equal(await scrivi(), 'Done');
  await chiudiIlFoglioEsito(d);
  assert.deepEqual(await riga(), ['again', 'identico']);
  assert.equal(await js('return bilancio.da_scrivere;'), 0);
  await chiudi();

  await apri(programma);
  await attendi(() => js('return lettoDaSolo;'), 30000, 'the reading at the next start');
  await letturaFinita('the reading at the next start');
  assert.deepEqual(await riga(), ['again', 'identico']);
  assert.equal(await js('return bilancio.da_scrivere;'), 0);
  await chiudi();
});
