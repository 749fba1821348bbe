// The firmware wizard's ways back into an update that did not take, end to
// end on the bench of banco_firmware.mjs: an instrument that restarts in
// update mode after an installation TRIVO called good, and an instrument
// left in update mode when the program ended, found there by the next one.
// Also the Cancel of a waiting step. New states are photographed at the
// window's smallest size.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { cartellaTemporanea } from './aiuti.mjs';
import {
  $, apri, apriWizard, apriWizardDalMenu, attendi, attendiPasso, avviaProgramma, chiudi, fotografaPiccola, html,
  installazioni, js, notaPasso, passi, pausa, prepara, scaricata, scegli, smonta, statoTrivo, testo, usb, visibile,
} from './banco_firmware.mjs';

const ATTESA = ['attesa', 'attesa', 'attesa', 'attesa', 'attesa'];
const VERIFICATA = '<b>500 unchanged</b>, nothing changed. The calibration curves are identical. The Set Lists are identical.';

before(prepara);
after(smonta);

// The person switches the instrument off and on; it comes back in `modo`.
async function spegniEAccendi(modo) {
  usb('via');
  await pausa(1000);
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
  await attendi(() => visibile('fwLista'), 20000, 'the choice again');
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
  await fotografaPiccola('fw-3-fermata-dark');
  await chiudi();
  const installate = installazioni();

  // The next program finds no instrument in normal mode; the wizard, from
  // the Instrument menu, finds it in update mode.
  await avviaProgramma(casa, 'dark');
  await attendi(() => js('return scollegato;'), 30000, 'the poll to find no instrument');
  await apriWizardDalMenu();
  await attendi(async () => (await visibile('fwAvanti')) && (await testo('fwAvanti')) === 'Install again', 20000, 'the offer');
  assert.match(await html('fwStato'), /^<b>This Quiverel is in update mode\.<\/b> If an update did not finish, it does not start until one does\./);
  assert.match(await html('fwSceltaN'), /^The image of <b>1\.3\.0<\/b> checked for this Quiverel is still here, and so is the safety copy of \d\d-\d\d-\d{4} \d\d:\d\d\. Installing it finishes the update; then everything is compared with that copy\.$/);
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
  await fotografaPiccola('fw-ripresa-verificata-dark');
  await $('#fwAvanti').click();
  await chiudi();
});
