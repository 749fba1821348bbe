// The firmware wizard end to end, on the bench of banco_firmware.mjs (the
// program with the emulator as its instrument, the TRIVO stand-in and the
// catalogue on a loopback server; the test plays the person at the
// instrument).
//
// Covered: the choice newest first with its notes, a download whose
// fingerprint does not match, a run left while its copy runs, a different
// unit in update mode, the five steps with the progress of the copy and of
// the installation, the restart seen and the new version asked, the
// question before the wizard closes between the install and its check, the
// verification of every slot; the whole run once in the light and once in
// the dark theme, with screenshots of every step.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { cartellaLibreria, cartellaTemporanea } from './aiuti.mjs';
import {
  $, UID_AGGIORNAMENTO, apri, apriWizard, attendi, attendiPasso, chiudi, d, fotografa, fotografaPiccola, html, installazioni, js,
  notaPasso, passi, prepara, richiesteTrivo, righeScelta, scaricata, scegli, servizi, smonta, spegni, statoTrivo, testo, usb, visibile,
} from './banco_firmware.mjs';

// Steps 1 to 5 after the choice, the person's gestures included.
async function cinquePassi(tema, versione, { altraUnita = false } = {}) {
  // 1: the copy, with its progress drawn under the step
  await attendi(async () => /^P\d{3} \/ P499$/.test(await js('return document.querySelector("#fwPassi .passo-n2")?.textContent ?? "";')),
    60000, 'the progress of the copy');
  await fotografa(`fw-1-copia-${tema}`);
  await attendiPasso(0, 'fatto', 120000, 'step 1');
  assert.match(await notaPasso(0), /^<b>500 programs<\/b>, the calibrations, and the Set Lists are safe \(.+\)\.$/);
  assert.equal(await js('return FW.fotografia !== null && FW.curvePrima !== null && FW.listePrima !== null;'), true);

  // 2: into update mode, noticed by itself
  await attendiPasso(1, 'corso', 5000, 'step 2');
  assert.equal(await notaPasso(1), 'Watching the USB…');
  assert.equal(await js('return strumentoInUso;'), 'firmware');
  await fotografa(`fw-2-boot-${tema}`);
  if (altraUnita) {
    usb('aggiornamento', 'FFEEDDCCBBAA');
    await attendiPasso(1, 'guasto', 10000, 'the other unit refused');
    assert.match(await notaPasso(1), /^A Quiverel is in update mode, but its serial does not match the unit this started on\. <b>Nothing was sent\.<\/b>/);
    assert.equal(await testo('fwAvanti'), 'Look again');
    await fotografa(`fw-2-altra-unita-${tema}`);
    assert.ok(!richiesteTrivo().some((r) => r.startsWith('upgrade_fw')), 'nothing sent');
    usb('aggiornamento');
    await $('#fwAvanti').click();
  } else {
    usb('aggiornamento');
  }
  await attendiPasso(1, 'fatto', 10000, 'step 2');
  assert.equal(await notaPasso(1), `In update mode, and it is the same unit (<code>${UID_AGGIORNAMENTO}</code>).`);

  // 3: the installation, its overlay following TRIVO's percentage
  await attendi(async () => (await visibile('lavoro')) && /^\d+% · \d+s$/.test(await testo('lavoroN')), 20000, 'the installation progress');
  assert.equal(await testo('lavoroFase'), 'Installing the firmware');
  await fotografa(`fw-3-manda-${tema}`);
  await attendiPasso(2, 'fatto', 60000, 'step 3');
  assert.equal(await visibile('lavoro'), false);
  assert.ok(richiesteTrivo().some((r) => r.startsWith('upgrade_fw')));

  // 4: the restart, seen gone and back
  await attendiPasso(3, 'corso', 5000, 'step 4');
  assert.equal(await notaPasso(3), 'Waiting for it to come back…');
  assert.equal(await visibile('fwAvanti'), false);
  await fotografa(`fw-4-riavvia-${tema}`);
  // Escape right after the install asks before the check is skipped; the
  // question's default (Enter on it) keeps the wizard and its run.
  await d.actions().sendKeys(Key.ESCAPE).perform();
  await attendi(() => visibile('fwDomanda'), 5000, 'the question before closing');
  assert.equal(await visibile('sheetFirmware'), true);
  assert.match(await testo('fwDomandaT'), /^Close without checking what changed\? .*every slot with the safety copy taken before the install/);
  assert.equal(await js('return document.activeElement?.id;'), 'fwResta');
  await fotografa(`fw-4-domanda-${tema}`);
  await fotografaPiccola(`fw-4-domanda-piccola-${tema}`);
  await d.actions().sendKeys(Key.ENTER).perform();
  await attendi(async () => !(await visibile('fwDomanda')), 5000, 'the question to go');
  assert.equal(await visibile('sheetFirmware'), true);
  assert.deepEqual((await passi()).slice(2, 4), ['fatto', 'corso']);
  await spegni();
  usb('normale');
  await attendiPasso(3, 'fatto', 30000, 'step 4');
  assert.equal(await notaPasso(3), `<b>Firmware ${versione} successfully installed.</b>`);

  // 5: every slot read back and compared with the copy of step 1
  await attendiPasso(4, 'fatto', 120000, 'step 5');
  assert.equal(await notaPasso(4), '<b>500 unchanged</b>, nothing changed. The calibration curves are identical. The Set Lists are identical.');
  assert.equal(await testo('fwAvanti'), 'Done');
  await fotografa(`fw-5-verifica-${tema}`);
}

before(prepara);
after(smonta);

test('the wizard: the choice, a damaged download, then all five steps', async () => {
  const casa = cartellaTemporanea();
  fs.writeFileSync(path.join(statoTrivo, 'next_version'), '1.3.0\n');
  await apri(casa, 'light');
  await apriWizard();
  assert.equal(await html('fwStato'), 'This Quiverel is running <b>1.2.0</b>.');
  assert.equal(await html('fwSceltaN'), 'Choose which one to install. The newest is on top.');
  const righe = await righeScelta();
  assert.deepEqual(righe.map((r) => r.match(/^[\d.]+/)[0]), ['1.3.0', '1.2.5', '1.2.0', '1.1.0']);
  assert.match(righe[0], /^1\.3\.0quiverel-1\.3\.0\.bin · 5 KB · about 1 s to writeFaster reading\.\nArp <fixes>\.$/);
  assert.match(righe[2], /The same version this Quiverel is running — installing it again is a repair, not an update\.$/);
  assert.match(righe[3], /Older than the 1\.2\.0 on this Quiverel — this is a downgrade\.This app needs 1\.2\.0 or later: with 1\.1\.0 your Programs stay hidden\.$/);
  assert.equal(await js('return document.querySelector("#fwLista [data-fw]").classList.contains("hot");'), true);
  assert.equal(await visibile('fwPassi'), false);
  await fotografa('fw-0-scelta-light');

  // A damaged download stops before anything starts; the list stays inert.
  await scegli('1.2.5');
  await attendi(async () => /fingerprint does not match/.test(await html('fwSceltaN')), 20000, 'the fingerprint refusal');
  assert.match(await html('fwSceltaN'), /^<b class="rosso">the fingerprint does not match\. Expected 0000000000000000…, got [0-9a-f]{16}…\. Either the download is damaged or the file is not the one that was published\.<\/b>$/);
  assert.equal(await visibile('fwLista'), true);
  assert.equal(await testo('fwAvanti'), 'Try again');
  assert.equal(await visibile('fwPassi'), false);
  await fotografa('fw-0-impronta-light');
  const scaricati = servizi.richieste.filter((r) => r.startsWith('/firmware/')).length;
  await scegli('1.3.0');
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(servizi.richieste.filter((r) => r.startsWith('/firmware/')).length, scaricati, 'the inert list started nothing');
  assert.deepEqual(await passi(), ['attesa', 'attesa', 'attesa', 'attesa', 'attesa']);
  await $('#fwAvanti').click();
  await attendi(async () => (await html('fwSceltaN')) === 'Choose which one to install. The newest is on top.', 20000, 'the list again');

  await scegli('1.3.0');
  await attendi(async () => (await html('fwSceltaN')).startsWith('<b>1.3.0</b> ready.'), 30000, 'the download');
  assert.equal(await html('fwSceltaN'),
    '<b>1.3.0</b> ready. Fingerprint matches, and the file itself checks out: 2 records, 160 blocks, 0x08020000–0x080403ED.');
  assert.equal(await visibile('fwPassi'), true);
  assert.equal(await js('return [...document.querySelectorAll("#fwPassi .passo-t")].map((t) => t.textContent).join("|");'),
    'Safety backup|Into update mode|Install firmware|Wait for UP1, UP2, UP3 to complete|Check what changed');

  // Closed while the copy runs and opened again, it starts afresh; the copy
  // keeps the instrument until it has answered, then the new run has it.
  await attendiPasso(0, 'corso', 5000, 'step 1');
  await $('#fwChiudi').click();
  await $('#btnFw').click();
  assert.equal(await visibile('sheetFirmware'), true);
  await attendi(() => visibile('fwLista'), 20000, 'the firmware list again');
  assert.deepEqual(await passi(), ['attesa', 'attesa', 'attesa', 'attesa', 'attesa']);
  await attendi(async () => (await js('return strumentoInUso;')) === null, 120000, 'the copy of the run left to answer');
  await scegli('1.3.0');
  await scaricata('1.3.0');

  await cinquePassi('light', '1.3.0', { altraUnita: true });

  // the installed image is logged in the unit's folder
  const registri = fs.readdirSync(cartellaLibreria(casa), { recursive: true })
    .filter((f) => path.basename(f) === 'firmware-installati.txt');
  assert.equal(registri.length, 1);
  const registro = fs.readFileSync(path.join(cartellaLibreria(casa), registri[0]), 'utf8');
  assert.match(registro, /^\d\d-\d\d-\d{4} \d\d:\d\d {2}1\.3\.0 {2}[0-9a-f]{16}\n$/);

  await $('#fwAvanti').click();
  assert.equal(await visibile('sheetFirmware'), false);
  // The wizard lets go. The poll takes over again and sees the new firmware;
  // it saw the instrument away while step 2 was stopped, so it may start
  // this connection's automatic reading first.
  assert.notEqual(await js('return strumentoInUso;'), 'firmware');
  await attendi(async () => (await testo('fwChip')) === 'v1.3.0', 150000, 'the new version in the header');
  await chiudi();
});

test('the same run in the dark theme, reopening the wizard on its last image', async () => {
  const casa = cartellaTemporanea();
  fs.writeFileSync(path.join(statoTrivo, 'next_version'), '1.3.0\n');
  await apri(casa, 'dark');
  assert.equal(await js('return matchMedia("(prefers-color-scheme: dark)").matches;'), true);
  await apriWizard();
  await fotografa('fw-0-scelta-dark');
  await scegli('1.3.0');
  await scaricata('1.3.0');
  await cinquePassi('dark', '1.3.0');
  await $('#fwAvanti').click();
  // a new run names the image this one installed
  await apriWizard();
  assert.match(await html('fwStato'),
    /^This Quiverel is running <b>1\.3\.0<\/b>\.<br><span class="terzo">Last image sent from here: \d\d-\d\d-\d{4} \d\d:\d\d {2}1\.3\.0 {2}[0-9a-f]{16}\.<\/span>$/);
  await chiudi();
});

// Escape at step 4 asks before the check is skipped; the board then comes
// back still in update mode: the question goes by itself, and the focus it
// held goes to Close. The Enter that follows, with real keys, closes the
// wizard: it never installs again.
test('after the step-4 question goes by itself, Enter installs nothing', async () => {
  const casa = cartellaTemporanea();
  fs.writeFileSync(path.join(statoTrivo, 'next_version'), '1.3.0\n');
  try {
    await apri(casa, 'light');
    await apriWizard();
    await scegli('1.3.0');
    await scaricata('1.3.0');
    await attendiPasso(0, 'fatto', 120000, 'step 1');
    await attendiPasso(1, 'corso', 30000, 'step 2');
    usb('aggiornamento');
    await attendiPasso(2, 'fatto', 120000, 'step 3');
    await attendiPasso(3, 'corso', 30000, 'step 4');
    const installate = installazioni();

    await d.actions().sendKeys(Key.ESCAPE).perform();
    await attendi(() => visibile('fwDomanda'), 10000, 'the question before closing');
    assert.equal(await js('return document.activeElement?.id;'), 'fwResta');
    // Off, and back on still in update mode: the image did not take.
    usb('via');
    await attendi(() => js('return FW.visto !== null && !FW.visto.collegato && !FW.visto.bootloader;'), 30000,
      'the wizard to see the board gone');
    usb('aggiornamento');
    await attendiPasso(3, 'guasto', 30000, 'step 4 seeing it back in update mode');
    assert.match(await notaPasso(3), /^<b>It is still in update mode: the update did not take\.<\/b>/);
    assert.equal(await visibile('fwDomanda'), false);
    assert.equal(await testo('fwAvanti'), 'Install again');
    assert.equal(await js('return document.activeElement?.id;'), 'fwChiudi', 'the focus went to Close');
    await fotografa('fw-4-non-preso-light');
    await fotografaPiccola('fw-4-non-preso-piccola-light');

    await d.actions().sendKeys(Key.ENTER).perform();
    await attendi(async () => !(await visibile('sheetFirmware')), 10000, 'the wizard to close');
    assert.equal(installazioni(), installate, 'nothing installed again');
    assert.equal(await visibile('lavoro'), false);
  } finally {
    usb('normale');
  }
  await chiudi();
});
