// What the page tells a new user, with the instrument emulator on the
// virtual cable and one start of the real program: TRIVO missing said as
// soon as the instrument arrives; then, TRIVO in place, the first reading
// of a user who may not open the port (the program runs without the
// capability that lets root pass over file permissions, and the port
// allows nobody), whose advice stays after the working folder is chosen;
// then, the port allowed, a reading and the Move sheet refusing "4.5" with
// a footer that stays clean after Cancel; last, the port refused again and
// the instrument plugged in anew, the reason over the rows of the reading
// before, whole at the smallest window.
//
// Screenshots of each state go to QL_FOTO, in the theme QL_TEMA names
// ("light" unless said).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  attendi, attendiLavoro, avviaNelTema, cartellaFoto, comandiDellaPagina, fotografaAlleDimensioni,
} from './aiuti.mjs';
import { preparaBanco, preparaCavo } from './banco_usb.mjs';

const FOTO = cartellaFoto();
const TEMA = process.env.QL_TEMA || 'light';
const PORTA = '/dev/ttyACM0';

let cavo;
let modoPorta;
let trivo;
let trivoDaParte;
let run = null;
let d;

const { js, $, testo, html, visibile } = comandiDellaPagina(() => d);
const fotografa = (nome) => fotografaAlleDimensioni(d, FOTO, `${nome}-${TEMA}`);

// The program as a user outside the port's group runs it: root, but
// without the capabilities that pass over file permissions, so a port
// that allows nobody refuses it as it refuses such a user.
function senzaPermessi(programma) {
  const involucro = path.join(path.dirname(programma), 'senza-permessi.sh');
  fs.writeFileSync(involucro,
    `#!/bin/sh\nexec setpriv --bounding-set -dac_override,-dac_read_search -- '${programma}' "$@"\n`, { mode: 0o755 });
  return involucro;
}

before(async () => {
  cavo = preparaCavo();
  modoPorta = fs.statSync(PORTA).mode & 0o7777;
  const { programma, casa } = preparaBanco();
  trivo = path.join(path.dirname(programma), 'trivo', 'quiverel');
  trivoDaParte = path.join(path.dirname(programma), 'trivo-da-mettere');
  fs.renameSync(trivo, trivoDaParte);
  fs.chmodSync(PORTA, 0);
  // the instrument arrives once the page runs
  cavo.stacca();
  run = await avviaNelTema(senzaPermessi(programma), casa, TEMA);
  d = run.driver;
});

after(async () => {
  cavo.rimetti();
  fs.chmodSync(PORTA, modoPorta);
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('TRIVO missing is said as soon as the instrument arrives, and reading and the update wait for it', async () => {
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await attendi(async () => (await testo('unita')) === 'No Quiverel connected', 15000, 'the first poll');
  cavo.attacca();
  // the poll comes every few seconds; the words come with the poll that finds it
  await attendi(async () => /^<b>Cannot find TRIVO<\/b>/.test(await html('testoLettura')), 10000, 'the word on TRIVO');
  const pannello = await html('testoLettura');
  assert.match(pannello, /put its program <code>quiverel<\/code> in the folder <code>trivo<\/code> beside it/);
  assert.match(pannello, /Reading the Quiverel and the firmware update both wait for it\./);
  assert.equal(await visibile('btnVuotoRiprova'), true);
  assert.equal(await testo('cntQvr'), 'waiting for TRIVO');
  assert.equal(await js('return document.getElementById("btnLeggi").disabled;'), true);
});

test('a user who may not open the port keeps the advice after choosing the working folder', async () => {
  fs.renameSync(trivoDaParte, trivo);
  // TRIVO found at a later poll: the version is asked, and the automatic reading stops at the port
  await attendi(async () => (await testo('vuotaTitolo')) === 'The reading stopped', 60000, 'the reading to stop');
  const consiglio = /^serial port: Permission denied( \(os error 13\))?<br><span class="terzo">Nothing was written\. This user may not open the instrument's port: it must be in the <b>dialout<\/b> group\./;
  assert.match(await html('testoLettura'), consiglio);
  assert.equal(await visibile('sheetCartella'), true, 'it stopped behind the sheet');

  await $('#cartellaOk').click();
  await attendi(async () => (await testo('cntLoc')) === 'programs · 0 Programs', 15000, 'the folder pane');
  assert.equal(await testo('vuotaTitolo'), 'The reading stopped');
  assert.match(await html('testoLettura'), consiglio);
  assert.equal(await visibile('btnVuotoLeggi'), true);
  await fotografa('dialout');
});

test('the Move sheet refuses "4.5" in plain words, and the footer stays clean after Cancel', async () => {
  // the user did as advised
  fs.chmodSync(PORTA, modoPorta);
  await $('#btnVuotoLeggi').click();
  await attendiLavoro(d, async () => (await js('return righeQvr.length;')) === 500
    && (await js('return document.querySelector("#btnLeggi .lab").textContent;')) === 'Read', 90000, 'the reading');
  await attendi(() => visibile('listaQvr'), 10000, 'the rows');
  await js('avvisa(""); return null;');

  await js('mostraRigaDi("listaQvr", 10); return null;');
  await d.actions().contextClick(await $('#listaQvr .row[data-slot="10"]')).perform();
  await $('#ctx .mi[data-az="sposta"]').click();
  await attendi(() => visibile('sheetSposta'), 5000, 'the Move sheet');
  await attendi(() => js('return document.activeElement === document.getElementById("spostaA");'), 5000, 'the field');
  const campo = await $('#spostaA');
  await campo.sendKeys('4.5');
  assert.equal(await testo('spostaErrore'), '“4.5” is not a slot: type a whole number from 001 to 499.');
  assert.equal(await visibile('spostaErrore'), true);
  assert.equal(await js('return document.getElementById("spostaOk").disabled;'), true);
  await fotografa('sposta-rifiuto');
  await $('#sheetSposta [data-chiudi]').click();
  await attendi(async () => !(await visibile('sheetSposta')), 5000, 'the sheet to close');
  assert.equal(await html('piedeDx'), '');
  assert.equal(await visibile('spostaErrore'), false);
  assert.doesNotMatch(await testo('piede'), /invalid|4\.5/);
});

test('the port refused again: the reason stands over the rows read before, whole, through a click and a poll', async () => {
  // the rows on screen were read a while ago
  await js('ultimaLettura = Date.now() - 10 * 60 * 1000; return null;');
  fs.chmodSync(PORTA, 0);
  cavo.stacca();
  await attendi(async () => (await testo('unita')) === 'No Quiverel connected', 15000, 'the instrument gone');
  cavo.attacca();
  // a new connection is read by itself, and the port refuses it
  await attendi(() => visibile('fermataQvr'), 60000, 'the reason over the rows');
  const fascia = /^Showing the reading of 10 minutes ago: the instrument's port could not be opened — serial port: Permission denied( \(os error 13\))?<br>Nothing was written\. .*<b>dialout<\/b> group\. Run <code>sudo usermod -aG dialout "\$USER"<\/code>, then log out and in again\.$/;
  assert.match(await html('fermataQvrT'), fascia);
  assert.equal(await visibile('listaQvr'), true, 'the rows stay in sight');
  assert.equal(await js('return righeQvr.length;'), 500);
  assert.equal(await testo('eta'), 'read 10 minutes ago');
  assert.equal(await js('return document.getElementById("led").classList.contains("fermo");'), true, 'no green lamp');

  // a click on a row, then the next poll: still there
  await js('mostraRigaDi("listaQvr", 3); return null;');
  await $('#listaQvr .row[data-slot="3"]').click();
  await new Promise((r) => setTimeout(r, 4000));
  assert.match(await html('fermataQvrT'), fascia);
  assert.equal(await visibile('listaQvr'), true);

  // whole at both sizes, with rows still below it
  for (const [w, h] of [[1180, 760], [940, 560]]) {
    await d.manage().window().setRect({ width: w, height: h });
    await new Promise((r) => setTimeout(r, 300));
    const misura = await js(`const f = document.getElementById('fermataQvr').getBoundingClientRect();
      const t = document.getElementById('fermataQvrT').getBoundingClientRect();
      const l = document.getElementById('listaQvr').getBoundingClientRect();
      return { dentro: t.top >= f.top && t.bottom <= f.bottom && f.bottom <= window.innerHeight && t.right <= f.right,
        righe: l.top >= f.bottom && l.height >= 3 * 24 };`);
    assert.deepEqual(misura, { dentro: true, righe: true }, `${w}x${h}`);
  }
  await fotografa('porta-negata-sulle-righe');
});
