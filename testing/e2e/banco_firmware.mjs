// The bench of the firmware wizard's end-to-end tests: the test build of
// the program (its real page, trusting this test's certificate authority)
// with the instrument emulator as /dev/ttyACM0, the TRIVO stand-in next to
// the program and the firmware catalogue on a loopback HTTPS server. The
// test plays the person at the instrument through usb(): it puts the board
// into update mode (the same port shown as the update-mode USB device),
// and switches it off and on (the port gone, then back). Runs inside
// testing/virtual-usb's private mount namespace, as root.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  attendi as attendiNellaPagina, attendiLavoro, avvia, cartellaFoto, cartellaTemporanea, comandiDellaPagina,
} from './aiuti.mjs';
import { avviaServizi, immagineFirmware, voceFirmware } from './servizi.mjs';

const PROVA = process.env.QL_PROGRAMMA_PROVA;
const STANDIN = process.env.QL_TRIVO_STANDIN;
export const FOTO = cartellaFoto();
const PORTA_SYS = '/sys/class/tty/ttyACM0';
export const UID = '000102030405060708090A0B';
export const UID_AGGIORNAMENTO = '0E0C0A080706';

let origine;
let dispositivo;
let programma;
export let statoTrivo;
export let servizi;
let run = null;
export let d;

export const { js, $, testo, html, visibile } = comandiDellaPagina(() => d);
export const passi = () => js('return FW.stati.slice();');
export const notaPasso = (k) => js(`return FW.note[${k}];`);
export const richiesteTrivo = () => {
  const f = path.join(statoTrivo, 'runs.log');
  return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').filter(Boolean) : [];
};
export const installazioni = () => richiesteTrivo().filter((r) => r.startsWith('upgrade_fw')).length;

// The board as the USB sees it: normal mode, update mode, or unplugged. The
// port leaves the bus while its attributes change, as a board does when it
// restarts in another mode: attributes written one after the other under a
// listed port let a listing see the update-mode ids with the normal-mode
// serial (or an emptied serial file), a board that is not this unit.
export function usb(modo, serie) {
  if (fs.existsSync(PORTA_SYS)) fs.unlinkSync(PORTA_SYS);
  if (modo === 'via') return;
  const scrivi = (f, v) => fs.writeFileSync(path.join(dispositivo, f), `${v}\n`);
  const aggiornamento = modo === 'aggiornamento';
  scrivi('idVendor', aggiornamento ? '0483' : 'cafe');
  scrivi('idProduct', aggiornamento ? '5740' : '4009');
  scrivi('serial', serie ?? (aggiornamento ? UID_AGGIORNAMENTO : UID));
  fs.symlinkSync(origine, PORTA_SYS);
}

// The person switches the board off. It stays off until the wizard's watch
// has seen it gone: a busy page looks later than a person takes to switch
// it on again, and a board never seen gone has not restarted.
export async function spegni() {
  usb('via');
  await attendi(() => js('return FW.visto !== null && !FW.visto.collegato && !FW.visto.bootloader;'), 30000,
    'the board seen gone');
}

export async function fotografa(nome) {
  await new Promise((r) => setTimeout(r, 250));
  fs.writeFileSync(path.join(FOTO, `${nome}.png`), await d.takeScreenshot(), 'base64');
}

// At the window's smallest size, then back.
export async function fotografaPiccola(nome) {
  await d.manage().window().setRect({ width: 940, height: 560 });
  await fotografa(nome);
  await d.manage().window().setRect({ width: 1180, height: 760 });
}

export const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// `ms` passes without progress before the wait fails: a step is long work.
export async function attendiPasso(k, stato, ms, cosa) {
  await attendiLavoro(d, async () => {
    const s = await passi();
    if (s[k] === 'guasto' && stato !== 'guasto') throw new Error(`${cosa}: stopped: ${await notaPasso(k)}`);
    return s[k] === stato;
  }, ms, cosa);
}

// The catalogue oldest first, as the maker publishes it: two good images,
// the running version, and one whose fingerprint is not the file's.
function pubblicaCatalogo() {
  const voci = [];
  for (const [versione, note] of [['1.1.0', ''], ['1.2.0', 'Same as the shipped one'], ['1.2.5', ''], ['1.3.0', 'Faster reading.\nArp <fixes>.']]) {
    const immagine = immagineFirmware([[0x08020000, 4096], [0x08040000, 1000 + versione.length]]);
    const via = `/firmware/${versione}.bin`;
    servizi.servi(via, immagine);
    const voce = voceFirmware(versione, immagine, servizi.url(via), { note });
    if (versione === '1.2.5') voce.sha256 = '0'.repeat(64);
    voci.push(voce);
  }
  servizi.servi('/firmware.json', JSON.stringify({ firmware: voci }));
}

export async function prepara() {
  assert.ok(STANDIN && PROVA, 'QL_TRIVO_STANDIN and QL_PROGRAMMA_PROVA name the stand-in and the test build');
  origine = fs.readlinkSync(PORTA_SYS);
  dispositivo = path.join(fs.realpathSync(path.join(PORTA_SYS, 'device')), '..');
  const cartella = cartellaTemporanea();
  programma = path.join(cartella, 'quiverel-librarian');
  fs.copyFileSync(PROVA, programma);
  fs.chmodSync(programma, 0o755);
  fs.mkdirSync(path.join(cartella, 'trivo'));
  fs.copyFileSync(STANDIN, path.join(cartella, 'trivo', 'quiverel'));
  fs.chmodSync(path.join(cartella, 'trivo', 'quiverel'), 0o755);
  statoTrivo = path.join(cartella, 'state');
  fs.mkdirSync(statoTrivo);
  servizi = await avviaServizi(path.join(cartella, 'servizi'));
  pubblicaCatalogo();
}

export async function smonta() {
  usb('normale');
  await run?.fine();
  await servizi?.ferma();
  console.log(`screenshots in ${FOTO}`);
}

// Starts the program on the home folder `casa` in the light or dark
// theme; `faults` are the TRIVO stand-in's.
export async function avviaProgramma(casa, tema, faults = 'step_ms=150') {
  // A test that failed left its program on the instrument's port.
  await run?.fine();
  run = null;
  const prima = process.env.GTK_THEME;
  if (tema === 'dark') process.env.GTK_THEME = 'Adwaita:dark';
  try {
    run = await avvia(programma, casa, {
      QL_PROVA_CA: servizi.ca,
      QUIVEREL_CATALOGO_FIRMWARE: servizi.url('/firmware.json'),
      QUIVEREL_CATALOGO_PACK: servizi.url('/packs.json'),
      QL_TRIVO_STATE: statoTrivo,
      QL_TRIVO_FAULTS: faults,
    });
  } finally {
    if (prima === undefined) delete process.env.GTK_THEME;
    else process.env.GTK_THEME = prima;
  }
  d = run.driver;
  await d.manage().window().setRect({ width: 1180, height: 760 });
  await attendi(() => js('return typeof avvio === "function" && TAG.length > 0;'), 30000, 'the page to start');
}

// A first start: the proposed working folder, then the automatic reading.
// The installation is slow enough for its progress to be seen.
export async function apri(casa, tema, faults = 'step_ms=150') {
  await avviaProgramma(casa, tema, faults);
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await $('#cartellaOk').click();
  await attendiLavoro(d, async () => (await js('return righeQvr.length;')) === 500
    && (await js('return document.querySelector("#btnLeggi .lab").textContent;')) === 'Read', 120000, 'the first reading');
  // the Set Lists come last, through TRIVO: the wizard starts after them
  await attendi(() => js('return LISTE !== null;'), 60000, 'the Set Lists of the first reading');
}

export async function chiudi() {
  await d.close();
  assert.equal((await run.esito()).status, 0);
  await run.fine();
  run = null;
}

export async function apriWizard() {
  await attendi(() => js('return !document.getElementById("btnFw").disabled && !document.getElementById("btnFw").hidden;'),
    30000, 'the firmware button');
  await $('#btnFw').click();
  await attendi(() => visibile('sheetFirmware'), 5000, 'the wizard');
  await attendi(() => visibile('fwLista'), 20000, 'the firmware list');
}

// Instrument › Firmware Update… through the native menu, as the keyboard
// reaches it (WebDriver reaches only the page): the third menu, past Read,
// Write and Backups.
export async function apriWizardDalMenu() {
  const xdo = (...a) => execFileSync('xdotool', a, { encoding: 'utf8' }).trim();
  const finestra = xdo('search', '--onlyvisible', '--name', '^Quiverel Librarian$').split('\n')[0];
  xdo('windowfocus', '--sync', finestra);
  xdo('key', '--delay', '60', 'F10', 'Right', 'Right', 'Down', 'Down', 'Down', 'Down', 'Return');
  await attendi(() => visibile('sheetFirmware'), 5000, 'the wizard');
}

export const righeScelta = () => js('return [...document.querySelectorAll("#fwLista [data-fw]")].map((r) => r.textContent);');

export async function scegli(versione) {
  const righe = await d.findElements(By.css('#fwLista [data-fw]'));
  for (const r of righe) {
    if ((await r.findElement(By.css('.bal-n')).getText()) === versione) {
      await r.click();
      return;
    }
  }
  throw new Error(`no row for ${versione}`);
}

export async function scaricata(versione) {
  await attendi(async () => (await html('fwSceltaN')).startsWith(`<b>${versione}</b> ready.`), 30000, 'the download');
}

// A wait that runs out says what the window showed then, in its message
// and in a screenshot beside the others: the wizard's text and its steps.
let scadute = 0;

export async function attendi(condizione, ms, cosa) {
  try {
    return await attendiNellaPagina(condizione, ms, cosa);
  } catch (e) {
    let visto = '';
    try {
      const foto = `attesa-scaduta-${++scadute}`;
      await fotografa(foto);
      const sul = await js(`const f = document.getElementById('sheetFirmware');
        return JSON.stringify({ passi: typeof FW === 'object' ? FW.stati : null,
          mago: f && !f.hidden ? f.innerText.replace(/\\s+/g, ' ').slice(0, 800) : null });`);
      visto = ` (the window then, ${foto}.png: ${sul})`;
    } catch {
      // the window may be gone: the wait's own message says enough
    }
    e.message += visto;
    throw e;
  }
}
