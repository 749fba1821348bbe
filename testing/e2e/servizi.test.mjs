// The page's side of the maker's services, end to end: the test build of
// the program (its real page, trusting this test's certificate authority
// and update key) against a loopback HTTPS server that publishes a release,
// a pack catalogue and the packs. No instrument is connected.
//
// Covered: the quiet update offer held back while the first start's folder
// sheet is open, then shown; its installation refused with the engine's
// text; the Packs dot and tooltip from the quiet look at start; the packs
// sheet, a download into the working folder that the folder pane then
// shows, a download that fails (said by its row), the pack downloaded again
// into its folder beside the user's files, a list that cannot be had, one
// the server answered but that cannot be used, and one that is empty; the about box and the details it copies; the Help menu's items
// (the manual handed to the desktop's browser, the update check's three
// answers, the about box) and Restore with no instrument ever met.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver/lib/by.js';
import { attendi, avvia, cartellaFoto, cartellaTemporanea, comandiDellaPagina } from './aiuti.mjs';
import { ascoltaMenu, dalMenu, scegliNelMenu } from './menu.mjs';
import { avviaServizi, programma, sha256 } from './servizi.mjs';

const PROVA = process.env.QL_PROGRAMMA_PROVA;
const FOTO = cartellaFoto();

let servizi;
let casa;
let aperti;  // where the desktop's browser, a script here, notes the addresses it is given
let run = null;
let d;

const { js, $, testo, visibile } = comandiDellaPagina(() => d);
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

async function fotografa(nome) {
  await pausa(250);
  fs.writeFileSync(path.join(FOTO, `${nome}.png`), await d.takeScreenshot(), 'base64');
}

function pubblica() {
  // the release: signed for real, its package missing on the server
  const chiavi = path.join(casa, 'chiavi');
  fs.mkdirSync(chiavi);
  execFileSync('minisign', ['-G', '-W', '-p', path.join(chiavi, 'pub'), '-s', path.join(chiavi, 'sec')], { stdio: 'ignore' });
  const pacchetto = path.join(chiavi, 'pkg.tar.gz');
  fs.writeFileSync(pacchetto, 'not served');
  execFileSync('minisign', ['-S', '-s', path.join(chiavi, 'sec'), '-m', pacchetto], { stdio: 'ignore' });
  servizi.servi('/aggiornamenti.json', JSON.stringify({
    version: '1.1.0', notes: 'Faster reading.', pub_date: '2026-11-14T09:05:00Z',
    platforms: { 'linux-x86_64': { url: servizi.url('/pkg.tar.gz'), signature: fs.readFileSync(`${pacchetto}.minisig`).toString('base64') } },
  }));

  // two packs: one served, one whose file is missing
  const pads = Buffer.concat([1, 2, 3].map((n) => programma(n, `Pad ${n}`)));
  servizi.servi('/pads.bin', pads);
  const voce = (nome, file, byte, quanti, extra) => ({
    id: nome.toLowerCase(), nome, versione: '1.0', file, url: servizi.url(`/${file}`), sha256: sha256(pads),
    byte, quanti, ...extra,
  });
  servizi.servi('/packs.json', JSON.stringify({
    formato: 1,
    pacchi: [
      voce('Pads', 'pads.bin', pads.length, 3, { note: 'Three warm pads.\nMade for <Sync>.', fw_minimo: '1.2.0' }),
      voce('Keys', 'keys.bin', 127600, 100, {}),
    ],
  }));
  return fs.readFileSync(path.join(chiavi, 'pub')).toString('base64');
}

// The desktop's browser for https addresses: a script that notes them.
function navigatore() {
  const nota = path.join(casa, 'aperti.txt');
  const script = path.join(casa, 'navigatore.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${nota}'\n`, { mode: 0o755 });
  const applicazioni = path.join(casa, 'xdg', 'applications');
  fs.mkdirSync(applicazioni, { recursive: true });
  fs.writeFileSync(path.join(applicazioni, 'navigatore-prova.desktop'), '[Desktop Entry]\nType=Application\n'
    + `Name=Test browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`);
  fs.mkdirSync(path.join(casa, '.config'), { recursive: true });
  fs.writeFileSync(path.join(casa, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=navigatore-prova.desktop\n');
  return nota;
}

before(async () => {
  assert.ok(PROVA, 'QL_PROGRAMMA_PROVA names the test build');
  casa = cartellaTemporanea();
  servizi = await avviaServizi(path.join(casa, 'servizi'));
  const chiave = pubblica();
  // Run from a folder of its own, which is not an installation.
  const cartella = path.join(casa, 'bin');
  fs.mkdirSync(cartella);
  fs.copyFileSync(PROVA, path.join(cartella, 'quiverel-librarian'));
  fs.chmodSync(path.join(cartella, 'quiverel-librarian'), 0o755);
  aperti = navigatore();
  run = await avvia(path.join(cartella, 'quiverel-librarian'), casa, {
    XDG_CONFIG_HOME: path.join(casa, '.config'),
    QL_PROVA_CA: servizi.ca,
    QL_PROVA_ENDPOINT: servizi.url('/aggiornamenti.json'),
    QL_PROVA_CHIAVE: chiave,
    QUIVEREL_CATALOGO_PACK: servizi.url('/packs.json'),
    QUIVEREL_CATALOGO_FIRMWARE: servizi.url('/firmware.json'),
  });
  d = run.driver;
  await d.manage().window().setRect({ width: 1180, height: 760 });
  await attendi(() => js('return typeof avvio === "function" && TAG.length > 0;'), 30000, 'the page to start');
});

after(async () => {
  await run?.fine();
  await servizi?.ferma();
  console.log(`screenshots in ${FOTO}`);
});

test('the quiet update offer waits for the folder sheet, then cannot install from a build folder', async () => {
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  // past the 3 s of the quiet check and the 4 s of the pack look
  await attendi(() => servizi.richieste.includes('/aggiornamenti.json') && servizi.richieste.includes('/packs.json'), 15000, 'the quiet checks');
  await pausa(1000);
  assert.equal(await visibile('sheetCartella'), true);
  assert.equal(await visibile('sheetEsito'), false);
  // the dot says a pack is online that is not on disk
  assert.equal(await visibile('packPallino'), true);
  assert.equal(await js('return document.getElementById("btnPack").title;'), '2 sound packs you do not have yet');

  await $('#cartellaOk').click();
  await attendi(() => visibile('sheetEsito'), 10000, 'the offer');
  assert.equal(await testo('esitoTitolo'), 'Version 1.1.0 is available');
  assert.equal(await testo('esitoTesto'), 'You have 1.0.0.\n\nFaster reading.\n\nThe update is not installed on its own: '
    + 'while it is writing to the instrument, nothing replaces this application.');
  assert.deepEqual(await js('return [...document.querySelectorAll("#sheetEsito .sh-f button")].map((b) => b.textContent);'),
    ['Later', 'Install and restart']);
  await fotografa('offerta-aggiornamento');

  await $('#installaAgg').click();
  await attendi(async () => (await testo('esitoTitolo')) === 'The update was not installed', 30000, 'the refusal');
  assert.notEqual(await testo('esitoTesto'), '');
  assert.deepEqual(await js('return [...document.querySelectorAll("#sheetEsito .sh-f button")].map((b) => b.textContent);'), ['OK']);
  await fotografa('aggiornamento-rifiutato');
  await $('#sheetEsito [data-chiudi]').click();

  // asked from the menu's action: the same offer at once
  await js('controllaAggiornamento(true); return null;');
  await attendi(async () => (await testo('esitoTitolo')) === 'Version 1.1.0 is available', 10000, 'the asked offer');
  await $('#sheetEsito [data-chiudi]').click();
  assert.equal(await visibile('dim'), false);
});

test('the packs sheet lists the packs, downloads one into the folder and reports a failed one', async () => {
  await $('#btnPack').click();
  await attendi(async () => (await js('return document.querySelectorAll("#packElenco .pack-riga").length;')) === 2, 15000, 'the pack rows');
  assert.equal(await js('return document.getElementById("packSotto").innerHTML;'),
    'A pack lands in your <b>Packs</b> folder. It does not touch the Quiverel: drop it where you want it and write it with <b>Sync</b>.');
  const righe = await js('return [...document.querySelectorAll("#packElenco .pack-riga")].map((r) => r.innerText);');
  assert.match(righe[0], /^Pads 1\.0\s+3 Programs · 4 KB\s+Three warm pads\.\nMade for <Sync>\.\s+Needs firmware 1\.2\.0 or later\s+Download\s*$/i);
  assert.match(righe[1], /^Keys 1\.0\s+100 Programs · 125 KB\s+Download\s*$/i);
  await fotografa('pack-elenco');

  const bottoni = await d.findElements(By.css('#packElenco [data-pack]'));
  await bottoni[0].click();
  await attendi(async () => (await js('return document.getElementById("piedeDx").innerHTML;')).includes('Programs are in your Packs folder'),
    30000, 'the download notice');
  assert.equal(await js('return document.getElementById("piedeDx").innerHTML;'),
    '<b>Pads</b>: 3 Programs are in your Packs folder. Nothing has reached the Quiverel — that happens on <b>Sync</b>.');
  const cartella = path.join(casa, 'Documents', 'Narv', 'Quiverel Librarian', 'programs', 'Packs', 'Pads 1.0');
  assert.equal(fs.readdirSync(cartella).filter((f) => f.endsWith('.quiverel')).length, 3);
  // the folder pane is inside the new pack, and the row says it is here
  await attendi(async () => (await testo('cntLoc')) === 'programs › Packs › Pads 1.0 · 3 Programs', 10000, 'the pack folder in the pane');
  await attendi(async () => (await js('return document.querySelector("#packElenco .pack-riga .pack-ok")?.textContent ?? "";')) === 'In your Packs folder',
    10000, 'the row to turn');
  assert.equal(await js('return document.getElementById("btnPack").title;'), '1 sound pack you do not have yet');

  await (await $('#packElenco [data-pack]')).click();
  await attendi(async () => /download answered 404/.test(await testo('piedeDx')), 30000, 'the failure notice');
  assert.equal(await testo('piedeDx'), 'the download answered 404 Not Found');
  assert.deepEqual(await js('const b = document.querySelector("#packElenco [data-pack]"); return [b.textContent, b.disabled];'), ['Download', false]);
  // said whole in the sheet, by the pack's row
  assert.equal(await js('return document.querySelectorAll("#packElenco .pack-riga")[1].querySelector(".pack-esito.rosso")?.textContent;'),
    'the download answered 404 Not Found');
  assert.equal(await js('return document.querySelectorAll("#packElenco .pack-esito").length;'), 2);
  await fotografa('pack-scaricato');
  await $('#sheetPack [data-chiudi]').click();
});

// The pack's folder, downloaded again: the user's files and a pack file the
// user changed stay as they are; only the missing files are written.
test('a pack downloaded again into its folder writes only what is missing and names what it kept', async () => {
  const cartella = path.join(casa, 'Documents', 'Narv', 'Quiverel Librarian', 'programs', 'Packs', 'Pads 1.0');
  const mio = programma(9, 'My Own Edit');
  const cambiato = programma(33, 'Pad 1');
  fs.rmSync(path.join(cartella, 'P002_Pad 2.quiverel'));
  fs.rmSync(path.join(cartella, 'P003_Pad 3.quiverel'));
  fs.writeFileSync(path.join(cartella, 'P001_Pad 1.quiverel'), cambiato);
  fs.writeFileSync(path.join(cartella, 'My Own Edit.quiverel'), mio);
  fs.writeFileSync(path.join(cartella, 'notes.txt'), 'my notes\n');

  for (const [larghezza, altezza] of [[1180, 760], [940, 560]]) {
    await d.manage().window().setRect({ width: larghezza, height: altezza });
    await $('#btnPack').click();
    await attendi(async () => (await js('return document.querySelectorAll("#packElenco .pack-riga").length;')) === 2, 15000, 'the pack rows');
    if (larghezza === 1180) {
      // two of its three files are missing: the row offers it again
      assert.equal(await js('return document.querySelector("#packElenco .pack-riga [data-pack]")?.textContent;'), 'Download');
      await (await $('#packElenco .pack-riga [data-pack]')).click();
      await attendi(async () => (await js('return document.querySelector("#packElenco .pack-riga .pack-esito")?.textContent ?? "";')).includes('missing'),
        30000, 'the outcome by the row');
    }
    // said whole by the row, and still there when the sheet opens again
    assert.equal(await js('return document.querySelector("#packElenco .pack-riga .pack-esito").textContent;'),
      '2 missing Programs were added to its folder; everything else in it was left as it was. '
      + "P001_Pad 1.quiverel is not the pack's copy and was kept: the pack did not write over it.");
    assert.equal(await js('return document.querySelector("#packElenco .pack-riga .pack-ok")?.textContent;'), 'In your Packs folder');
    await fotografa(`pack-di-nuovo-${larghezza}`);
    await $('#sheetPack [data-chiudi]').click();
  }
  await d.manage().window().setRect({ width: 1180, height: 760 });
  assert.deepEqual(fs.readdirSync(cartella).sort(),
    ['My Own Edit.quiverel', 'P001_Pad 1.quiverel', 'P002_Pad 2.quiverel', 'P003_Pad 3.quiverel', 'notes.txt']);
  assert.deepEqual(fs.readFileSync(path.join(cartella, 'My Own Edit.quiverel')), mio);
  assert.equal(fs.readFileSync(path.join(cartella, 'notes.txt'), 'utf8'), 'my notes\n');
  assert.deepEqual(fs.readFileSync(path.join(cartella, 'P001_Pad 1.quiverel')), cambiato);
  assert.deepEqual(fs.readFileSync(path.join(cartella, 'P002_Pad 2.quiverel')), programma(2, 'Pad 2'));
  assert.deepEqual(fs.readFileSync(path.join(cartella, 'P003_Pad 3.quiverel')), programma(3, 'Pad 3'));
  // nothing else beside the pack's folder
  assert.deepEqual(fs.readdirSync(path.dirname(cartella)), ['Pads 1.0']);
});

test('the about box shows who the program is and copies the details for support', async () => {
  assert.deepEqual(await dalMenu(d, 'info'), ['info']);
  await attendi(() => visibile('sheetEsito'), 5000, 'the about box');
  assert.equal(await testo('esitoTitolo'), 'Quiverel Librarian');
  assert.match(await testo('esitoTesto'), /^Version 1\.0\.0\n.+$/);
  assert.deepEqual(await js('return [...document.querySelectorAll("#sheetEsito .sh-f button")].map((b) => b.textContent);'),
    ['Copy details for support', 'OK']);
  await fotografa('informazioni');

  // What reaches the clipboard is recorded on its way there.
  await js(`
    window.__copiato = [];
    if (navigator.clipboard && navigator.clipboard.writeText) {
      const scrivi = navigator.clipboard.writeText.bind(navigator.clipboard);
      navigator.clipboard.writeText = (t) => { window.__copiato.push(t); return scrivi(t); };
    } else {
      const comando = document.execCommand.bind(document);
      document.execCommand = (c, ...r) => { if (c === 'copy') window.__copiato.push(document.activeElement.value); return comando(c, ...r); };
    }
    return null;`);
  await $('#sheetEsito .sh-f button.btn:not(.btn-p)').click();
  await attendi(async () => (await js('return document.querySelector("#sheetEsito .sh-f button").textContent;')) !== 'Copy details for support',
    5000, 'the copy');
  assert.equal(await js('return document.querySelector("#sheetEsito .sh-f button").textContent;'), 'Copied');
  const [copiato] = await js('return window.__copiato;');
  const righe = copiato.split('\n');
  assert.equal(righe[0], 'Quiverel Librarian 1.0.0');
  assert.equal(righe.length, 7, copiato);
  assert.match(righe[1], /^Update channel: /);
  assert.equal(righe[2], 'Works with firmware 1.2.0 or later');
  assert.equal(righe[3], 'Slots 000-499 (max 499)');
  assert.equal(righe[4], `Your Programs: ${path.join(casa, 'Documents', 'Narv', 'Quiverel Librarian', 'programs')}`);
  assert.match(righe[5], /^Backups: /);
  assert.equal(righe[6], 'TRIVO: not found — no firmware version, no update, no Set Lists');

  // Opened twice, one copy button; chosen again while it is open, it is
  // not stacked on itself; a later result has its OK alone.
  await $('#sheetEsito [data-chiudi]').click();
  assert.deepEqual(await dalMenu(d, 'info'), ['info']);
  await attendi(() => visibile('sheetEsito'), 5000, 'the about box again');
  assert.deepEqual(await dalMenu(d, 'info'), ['info']);
  await attendi(() => visibile('rifiutoFoglio'), 5000, 'the refusal under the about box');
  assert.equal(await testo('rifiutoFoglio'), 'That did not start: first answer or close what is on screen.');
  assert.equal(await js('return document.querySelectorAll("#sheetEsito .sh-f button").length;'), 2);
  await $('#sheetEsito [data-chiudi]').click();
  await js('esito("Something", "happened"); return null;');
  assert.deepEqual(await js('return [...document.querySelectorAll("#sheetEsito .sh-f button")].map((b) => b.textContent);'), ['OK']);
});

test('the Help menu: the manual goes to the browser, the update check gives each of its answers, the about box opens', async () => {
  if (await js('return window.__menuVisti === undefined;')) await ascoltaMenu(d);
  if (await visibile('sheetEsito')) await $('#sheetEsito [data-chiudi]').click();
  assert.deepEqual(await scegliNelMenu(d, 'manuale'), ['manuale']);
  await attendi(() => fs.existsSync(aperti), 10000, 'the browser');
  assert.equal(fs.readFileSync(aperti, 'utf8'), 'https://www.narv.example/docs/Quiverel%20Manual.pdf\n');
  assert.equal(await visibile('dim'), false, 'no sheet says anything');

  const pubblicata = servizi.rotta('/aggiornamenti.json');
  const casi = [
    [pubblicata, 'Version 1.1.0 is available', /^You have 1\.0\.0\.\n\nFaster reading\.\n\n/, ['Later', 'Install and restart']],
    [{ status: 204, body: '' }, 'You are up to date', /^This is version 1\.0\.0\.$/, ['OK']],
    [{ status: 500, body: 'down' }, 'The update check did not go through',
      /^the update server answered 500 Internal Server Error$/, ['OK']],
  ];
  try {
    for (const [risposta, titolo, corpo, bottoni] of casi) {
      servizi.servi('/aggiornamenti.json', risposta);
      assert.deepEqual(await scegliNelMenu(d, 'aggiornamenti'), ['aggiornamenti']);
      await attendi(async () => (await visibile('sheetEsito')) && (await testo('esitoTitolo')) === titolo, 10000, titolo);
      assert.match(await testo('esitoTesto'), corpo);
      assert.deepEqual(await js('return [...document.querySelectorAll("#sheetEsito .sh-f button")].map((b) => b.textContent);'), bottoni);
      await $('#sheetEsito [data-chiudi]').click();
    }
  } finally {
    servizi.servi('/aggiornamenti.json', pubblicata);
  }

  assert.deepEqual(await scegliNelMenu(d, 'info'), ['info']);
  await attendi(async () => (await visibile('sheetEsito')) && (await testo('esitoTitolo')) === 'Quiverel Librarian', 5000, 'the about box');
  assert.match(await testo('esitoTesto'), /^Version 1\.0\.0\n/);
  assert.deepEqual(await js('return [...document.querySelectorAll("#sheetEsito .sh-f button")].map((b) => b.textContent);'),
    ['Copy details for support', 'OK']);
  await $('#sheetEsito [data-chiudi]').click();
});

test('Restore from a Backup before any instrument was met: the backups could not be listed', async () => {
  assert.deepEqual(await scegliNelMenu(d, 'ripristina'), ['ripristina']);
  await attendi(() => visibile('sheetEsito'), 5000, 'the result');
  assert.equal(await testo('esitoTitolo'), 'The backups could not be listed');
  assert.equal(await testo('esitoTesto'), 'read the instrument first, so we know which unit this is');
  assert.equal(await visibile('sheetCopie'), false);
  await $('#sheetEsito [data-chiudi]').click();
});

test('the packs sheet when the list cannot be had, and when nothing is published', async () => {
  const pubblicata = servizi.rotta('/packs.json');
  // a list the server answered but that cannot be used is said by its reason,
  // not blamed on the network
  const inutile = (motivo) => `<b class="rosso">${motivo}</b><br>Nothing was downloaded, and nothing is wrong with your library.`;
  const casi = [
    [{ status: 500, body: 'down' }, inutile('the pack list answered 500 Internal Server Error'), 'Sound packs'],
    ['<html>busy</html>', inutile('the pack list is not shaped as expected: expected value at line 1 column 1'), 'Sound packs'],
    [JSON.stringify({ formato: 1, pacchi: [] }), 'There are no packs published yet.', 'Sound packs — you have them all'],
  ];
  try {
    for (const [risposta, sotto, titolo] of casi) {
      servizi.servi('/packs.json', risposta);
      await $('#btnPack').click();
      await attendi(async () => (await js('return document.getElementById("packSotto").innerHTML;')) === sotto, 15000, sotto);
      if (titolo === 'Sound packs') await fotografa(`pack-lista-inutile-${servizi.richieste.length}`);
      assert.equal(await js('return document.querySelectorAll("#packElenco .pack-riga").length;'), 0);
      assert.equal(await js('return document.getElementById("btnPack").title;'), titolo);
      assert.equal(await visibile('packPallino'), false);
      await $('#sheetPack [data-chiudi]').click();
    }
  } finally {
    servizi.servi('/packs.json', pubblicata);
  }
});
