// The firmware wizard's ways back into an update that did not take, end to
// end on the bench of banco_firmware.mjs: an instrument that restarts in
// update mode after an installation TRIVO called good, left there when the
// wizard is closed and found again from the main window; an instrument left
// in update mode when the program ended, found there by the next one, whose
// newest backup is damaged; and a library whose list of instruments cannot
// be read, where the wizard waits for the user to say which unit this is.
// Also the Cancel of a waiting step. New states are photographed at the
// window's smallest size, the main window in update mode at both sizes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { cartellaLibreria, cartellaTemporanea } from './aiuti.mjs';
import {
  $, apri, apriWizard, apriWizardDalMenu, attendi, attendiPasso, avviaProgramma, chiudi, fotografa, fotografaPiccola, html,
  installazioni, js, notaPasso, passi, prepara, scaricata, scegli, smonta, spegni, statoTrivo, testo, usb, visibile,
} from './banco_firmware.mjs';

const ATTESA = ['attesa', 'attesa', 'attesa', 'attesa', 'attesa'];
const VERIFICATA = '<b>500 unchanged</b>, nothing changed. The calibration curves are identical. The Set Lists are identical.';

before(prepara);
after(smonta);

// The main window with a board in update mode on the cable: the bar and the
// pane say so, and the pane's one button leads into the wizard.
async function finestraInAggiornamento(tema) {
  await attendi(async () => (await testo('vuotaTitolo')) === 'Quiverel in update mode', 20000, 'the pane to name update mode');
  assert.equal(await testo('unita'), 'Quiverel in update mode');
  assert.equal(await testo('eta'), 'an update did not finish');
  assert.doesNotMatch(await testo('testoLettura'), /cable/);
  assert.equal(await visibile('btnVuotoRipresa'), true);
  assert.equal(await testo('btnVuotoRipresa'), 'Finish the update…');
  assert.equal(await js('return document.getElementById("btnFw").disabled;'), false);
  await fotografa(`principale-aggiornamento-${tema}`);
  await fotografaPiccola(`principale-aggiornamento-piccola-${tema}`);
  await $('#btnVuotoRipresa').click();
  await attendi(() => visibile('sheetFirmware'), 5000, 'the wizard');
  await attendi(async () => (await visibile('fwAvanti')) && (await testo('fwAvanti')) === 'Install again', 20000, 'the offer');
}

// A backup one minute newer than `copia`, in the same unit folder, whose
// manifest is cut short: the newest backup of the unit, and unreadable.
function guastaUnaCopiaPiuNuova(casa, copia) {
  const lib = cartellaLibreria(casa);
  const unita = fs.readdirSync(lib).map((n) => path.join(lib, n, 'snapshots'))
    .find((f) => fs.existsSync(path.join(f, `${copia}.txt`)));
  assert.ok(unita, `the folder of ${copia}`);
  const [, a, mo, g, h, mi, s] = copia.match(/^(\d{4})-(\d\d)-(\d\d)_(\d\d)-(\d\d)-(\d\d)$/).map(Number);
  const dopo = new Date(Date.UTC(a, mo - 1, g, h, mi + 1, s));
  const due = (n) => String(n).padStart(2, '0');
  const nome = `${dopo.getUTCFullYear()}-${due(dopo.getUTCMonth() + 1)}-${due(dopo.getUTCDate())}_`
    + `${due(dopo.getUTCHours())}-${due(dopo.getUTCMinutes())}-${due(dopo.getUTCSeconds())}`;
  const manifesto = fs.readFileSync(path.join(unita, `${copia}.txt`), 'utf8');
  fs.writeFileSync(path.join(unita, `${nome}.txt`), manifesto.slice(0, manifesto.length - 40));
}

const cartelle = (casa) => fs.readdirSync(cartellaLibreria(casa), { withFileTypes: true })
  .filter((e) => e.isDirectory()).map((e) => e.name).sort();

// The person switches the instrument off and on; it comes back in `modo`.
async function spegniEAccendi(modo) {
  await spegni();
  usb(modo);
}

test('an installation that did not take: back in update mode, installed again, then verified', async () => {
  const casa = cartellaTemporanea();
  fs.writeFileSync(path.join(statoTrivo, 'next_version'), '1.3.0\n');
  await apri(casa, 'light');
  await apriWizard();
  await scegli('1.3.0');
  await scaricata('1.3.0');
  await attendiPasso(0, 'fatto', 120000, 'step 1');

  // Waiting for the person, the step can be cancelled: the run ends, the
  // instrument goes back to the poll and the wizard starts again.
  await attendiPasso(1, 'corso', 5000, 'step 2');
  assert.equal(await visibile('fwAnnulla'), true);
  await fotografaPiccola('fw-2-annulla-light');
  await $('#fwAnnulla').click();
  await attendi(() => visibile('fwLista'), 60000, 'the choice again');
  assert.deepEqual(await passi(), ATTESA);
  assert.equal(await js('return strumentoInUso;'), null);
  assert.equal(await visibile('fwAnnulla'), false);

  await scegli('1.3.0');
  await scaricata('1.3.0');
  await attendiPasso(0, 'fatto', 120000, 'step 1 of the new run');
  const copia = await js('return FW.fotografia;');
  await attendiPasso(1, 'corso', 5000, 'step 2 of the new run');
  usb('aggiornamento');
  await attendiPasso(2, 'fatto', 60000, 'step 3');
  assert.equal(installazioni(), 1);

  // TRIVO said it was done, yet the instrument restarts into update mode.
  await attendiPasso(3, 'corso', 5000, 'step 4');
  await spegniEAccendi('aggiornamento');
  await attendiPasso(3, 'guasto', 10000, 'the instrument back in update mode');
  assert.equal(await notaPasso(3), '<b>It is still in update mode: the update did not take.</b> '
    + 'The image and the copy from step 1 are still here: install it again.');
  assert.equal(await testo('fwAvanti'), 'Install again');
  await fotografaPiccola('fw-4-aggiornamento-light');

  // Closed there, the wizard leaves a board in update mode that the main
  // window names, and leads back to the same image and copy.
  await $('#fwChiudi').click();
  await finestraInAggiornamento('light');
  await $('#fwAvanti').click();
  await attendiPasso(2, 'fatto', 60000, 'step 3 again');
  assert.equal(installazioni(), 2);
  await attendiPasso(3, 'corso', 5000, 'step 4 again');
  await spegniEAccendi('normale');
  await attendiPasso(3, 'fatto', 30000, 'step 4 again');
  assert.equal(await notaPasso(3), '<b>Firmware 1.3.0 successfully installed.</b>');
  await attendiPasso(4, 'fatto', 120000, 'step 5');
  assert.equal(await notaPasso(4), VERIFICATA);
  assert.equal(await js('return FW.fotografia;'), copia, 'checked against the copy of step 1');
  await $('#fwAvanti').click();
  // The wizard lets go; the poll, which saw the instrument away while step
  // 4 was stopped, may start this connection's automatic reading.
  assert.notEqual(await js('return strumentoInUso;'), 'firmware');
  await chiudi();
});

test('after a restart, an instrument left in update mode gets its checked image and is verified', async () => {
  const casa = cartellaTemporanea();
  fs.writeFileSync(path.join(statoTrivo, 'version'), '1.2.0\n');
  fs.writeFileSync(path.join(statoTrivo, 'next_version'), '1.3.0\n');
  // The first program: TRIVO stops half way, and the program is closed.
  await apri(casa, 'dark', 'step_ms=150,stop_at=40');
  await apriWizard();
  await scegli('1.3.0');
  await scaricata('1.3.0');
  await attendiPasso(0, 'fatto', 120000, 'step 1');
  const copia = await js('return FW.fotografia;');
  await attendiPasso(1, 'corso', 5000, 'step 2');
  usb('aggiornamento');
  await attendiPasso(2, 'guasto', 60000, 'the installation stopped');
  assert.match(await notaPasso(2), /^<b>the update stopped at 40%\. The instrument is still in the bootloader:/);
  assert.equal(await testo('fwAvanti'), 'Try again');
  assert.equal(await visibile('lavoro'), false);
  assert.equal(await js('return strumentoInUso;'), null);
  // The poll finds the board in update mode, as the window behind says:
  // the wizard's header says so too, not the version it ran before.
  await attendi(async () => (await js('return inAggiornamento;')) === 'mia', 30000, 'the poll to find update mode');
  assert.match(await html('fwStato'), /^<b>This Quiverel is in update mode\.<\/b>/);
  await fotografaPiccola('fw-3-fermata-dark');
  await chiudi();
  const installate = installazioni();
  guastaUnaCopiaPiuNuova(casa, copia);

  // The next program finds no instrument in normal mode; its main window
  // finds it in update mode.
  await avviaProgramma(casa, 'dark');
  await attendi(() => js('return scollegato;'), 30000, 'the poll to find no instrument');
  await finestraInAggiornamento('dark');
  assert.match(await html('fwStato'), /^<b>This Quiverel is in update mode\.<\/b> If an update did not finish, it does not start until one does\./);
  assert.match(await html('fwSceltaN'), /^The image of <b>1\.3\.0<\/b> checked for this Quiverel is still here, and so is the safety copy of \d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)?\. Installing it finishes the update; then everything is compared with that copy\.$/);
  assert.equal(await visibile('fwLista'), false);
  await fotografaPiccola('fw-ripresa-dark');

  await $('#fwAvanti').click();
  await attendiPasso(2, 'fatto', 60000, 'the installation');
  assert.equal(installazioni(), installate + 1);
  assert.deepEqual((await passi()).slice(0, 2), ['fatto', 'fatto']);
  assert.equal(await js('return FW.fotografia;'), copia);
  await attendiPasso(3, 'corso', 5000, 'step 4');
  await spegniEAccendi('normale');
  await attendiPasso(3, 'fatto', 30000, 'step 4');
  assert.equal(await notaPasso(3), '<b>Firmware 1.3.0 successfully installed.</b>');
  await attendiPasso(4, 'fatto', 120000, 'step 5');
  assert.equal(await notaPasso(4), VERIFICATA);
  assert.equal(await html('fwStato'), 'This Quiverel is running <b>1.3.0</b>.');
  await fotografaPiccola('fw-ripresa-verificata-dark');
  await $('#fwAvanti').click();
  await chiudi();

  // The list of instruments cannot be read: until the user says which unit
  // the board is, the wizard starts nothing that would file under it.
  fs.writeFileSync(path.join(cartellaLibreria(casa), 'unita.txt'), Buffer.from('\x01\x02garbage\xff\n', 'latin1'));
  await avviaProgramma(casa, 'dark');
  await attendi(() => visibile('sheetUnita'), 30000, 'the unit sheet');
  const prima = cartelle(casa);
  await $('#sheetUnita [data-chiudi]').click();
  await attendi(async () => !(await visibile('sheetUnita')), 10000, 'the sheet to close');
  await apriWizardDalMenu();
  await attendi(() => visibile('fwLista'), 20000, 'the firmware list');
  await scegli('1.3.0');
  await attendi(async () => (await html('fwSceltaN')) === '<b class="rosso">Say which Quiverel this is first: click MISSING SERIAL, under its name.</b>',
    10000, 'the refusal');
  assert.deepEqual(await passi(), ['attesa', 'attesa', 'attesa', 'attesa', 'attesa']);
  assert.deepEqual(cartelle(casa), prima, 'no folder started');
  await fotografaPiccola('fw-unita-da-dire-dark');
  await chiudi();
});
