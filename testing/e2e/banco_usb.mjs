// The bench of the end-to-end tests with the instrument on the cable (the
// *.usb.mjs files): they run inside testing/virtual-usb's private mount
// namespace, as root, where the instrument emulator is /dev/ttyACM0 and
// QL_EMULATORE names its control pipe, with a copy of the program next to
// the TRIVO stand-in that QL_TRIVO_STANDIN names.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { attendi, attendiLavoro, cartellaLibreria, cartellaTemporanea, nellaPagina, programmaConTrivo } from './aiuti.mjs';

const STANDIN = process.env.QL_TRIVO_STANDIN;
const CONTROLLO = process.env.QL_EMULATORE;
const PORTA_DEV = '/dev/ttyACM0';
const PORTA_SYS = '/sys/class/tty/ttyACM0';

// A copy of the program (`binario`, the program itself unless said) with
// the stand-in next to it, and a fresh home for its runs: answers
// {programma, stato, casa} (stato: the stand-in's state folder). A test that
// speaks to the emulator says so with `emulatore`, so that a bench without
// its control pipe fails here rather than half-way.
export function preparaBanco({ binario, emulatore: conEmulatore = false } = {}) {
  assert.ok(STANDIN, 'QL_TRIVO_STANDIN names the TRIVO stand-in');
  if (conEmulatore) assert.ok(CONTROLLO, 'QL_EMULATORE names the emulator control pipe');
  return { ...programmaConTrivo(STANDIN, binario), casa: cartellaTemporanea() };
}

// One line to the emulator: its pace, a fault, a save on its panel.
export function emulatore(riga) {
  fs.writeFileSync(CONTROLLO, `${riga}\n`);
}

// The emulator plugged in anew, its new terminal bound onto the port as
// virtual-usb bound the first one.
export async function ricollega() {
  const porta = `${CONTROLLO}.port`;
  fs.rmSync(porta, { force: true });
  emulatore('replug');
  await attendi(() => fs.existsSync(porta), 10000, 'the emulator plugged back in');
  execFileSync('umount', [PORTA_DEV]);
  execFileSync('mount', ['--bind', fs.readFileSync(porta, 'utf8').trim(), PORTA_DEV]);
}

// The cable as the program sees it, the port's entry in /sys/class/tty:
// `stacca` pulls it (the entry taken out), `attacca` plugs it back where
// virtual-usb made it, `rimetti` plugs it back only if a test left it out
// (for an after() hook). Made in before(), while the cable is in.
export function preparaCavo() {
  const origine = fs.readlinkSync(PORTA_SYS);
  const attacca = () => fs.symlinkSync(origine, PORTA_SYS);
  return {
    stacca: () => fs.unlinkSync(PORTA_SYS),
    attacca,
    rimetti: () => { if (!fs.existsSync(PORTA_SYS)) attacca(); },
  };
}

// The file the board's USB serial number is read from: written, the same
// cable carries another board.
export function fileDelSeriale() {
  return path.join(fs.realpathSync(path.join(PORTA_SYS, 'device')), '..', 'serial');
}

// A reading followed through its progress to its end: all 500 rows, and
// the Read button back; `anche`, page code that must hold as well. A
// reading that stops fails at once with what the page says of it.
export async function letturaFinita(d, cosa, anche = 'true') {
  const testo = (id) => nellaPagina(d, `return document.getElementById("${id}").textContent;`);
  await attendiLavoro(d, async () => {
    if ((await testo('vuotaTitolo')) === 'The reading stopped') throw new Error(`${cosa}: ${await testo('testoLettura')}`);
    return nellaPagina(d, `return righeQvr.length === 500 && (${anche})`
      + ' && document.querySelector("#btnLeggi .lab").textContent === "Read";');
  }, 120000, cosa);
}

// Every file in a folder named `nome` anywhere in the library of `casa`
// (a unit's journals, its snapshots).
export function fileDelleCartelle(casa, nome) {
  const out = [];
  const cerca = (cartella) => {
    for (const e of fs.readdirSync(cartella, { withFileTypes: true })) {
      const p = path.join(cartella, e.name);
      if (e.isDirectory() && e.name === nome) out.push(...fs.readdirSync(p).map((f) => path.join(p, f)));
      else if (e.isDirectory()) cerca(p);
    }
  };
  cerca(cartellaLibreria(casa));
  return out;
}
