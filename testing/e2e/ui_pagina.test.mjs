// The page inside the real program: start-up, the local pane's search and
// tag filters, the Tags and Move sheets against the real engine, questions
// and results, column widths, and screenshots in light and dark.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key, Origin } from 'selenium-webdriver';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  PROGRAMMA, attendi, avvia, cartellaFoto, cartellaTemporanea, comandiDellaPagina, lasciaSenzaCartella, nellaPagina,
  riscrivi, senzaDomandaCartella, senzaRighe, tastoSullaRiga,
} from './aiuti.mjs';

let run;
let d;
const FOTO = cartellaFoto();

async function paginaPronta(driver) {
  await attendi(() => nellaPagina(driver,
    'return typeof avvio === "function" && document.getElementById("libreria").textContent === "v1.0.0";'),
  30000, 'the page to start');
}

before(async () => {
  run = await avvia(PROGRAMMA, cartellaTemporanea());
  d = run.driver;
  await paginaPronta(d);
  await lasciaSenzaCartella(d);
});

after(async () => {
  await run.fine();
});

const { $, js, visibile, testo } = comandiDellaPagina(() => d);

// The engine's own answer to a command, to compare with what the page shows.
const engine = (cmd, args) => d.executeAsyncScript(
  'const cb = arguments[arguments.length - 1];'
  + 'window.__SHELL__.core.invoke(arguments[0], arguments[1]).then((v) => cb({ ok: true, v }), (e) => cb({ ok: false, e }));',
  cmd, args);

function riga(slot, nome, tags, piu = {}) {
  return {
    slot, etichetta: `P${String(slot).padStart(3, '0')}`, nome, voicing: 'Single', arp: [true, false],
    tags, bit: [], vuoto: nome === '', contatore: '00000001', impronta: '0123456789ab', stato: 'identico',
    nome_dopo: null, tags_dopo: null, voicing_dopo: null, arp_dopo: null, ...piu,
  };
}

const LOCALI = [
  riga(1, 'Warm Pad', ['type.pad', 'attr.soft']),
  riga(2, 'Deep Bass', ['type.bass', 'attr.dark']),
  riga(3, 'Soft Pad', ['type.pad', 'attr.soft', 'attr.atmospheric']),
  riga(1000, 'Dark Pad', ['type.pad', 'attr.dark']),
  riga(1001, 'Plain', []),
];

async function mostraLocali() {
  await js(`righeLoc = arguments[0]; LOC_CARTELLE = [{ nome: "Sub", percorso: "/w/Sub", quanti: 1 }];
            FILTRI.loc.clear(); document.getElementById("cercaLoc").value = ""; disegna();`, LOCALI);
}

const slotLocali = () => js('return [...document.querySelectorAll("#listaLoc .row[data-slot]")].map((r) => r.dataset.slot);');

test('start-up takes the limits and the tag table from the engine', async () => {
  const limiti = await engine('limiti', {});
  assert.equal(limiti.ok, true);
  assert.deepEqual(await js('return LIMITI;'), limiti.v);
  const stato = await js('return { tag: TAG.length, arp: TAG[16] && TAG[16].etichetta, gestore: gestoreFile(), minimo: FW_MINIMO };');
  assert.deepEqual(stato, { tag: 30, arp: 'Arpeggio', gestore: limiti.v.gestore_file, minimo: limiti.v.firmware_minimo });
  assert.equal(await d.getTitle(), 'Quiverel Librarian');
  assert.equal(await visibile('vuotaQvr'), true);
  assert.equal(await visibile('listaQvr'), false);
  assert.equal(await js('return document.getElementById("btnSync").disabled;'), true);
});

test('search and tag filters narrow the local pane; folders stay', async () => {
  await mostraLocali();
  assert.deepEqual(await slotLocali(), ['1', '2', '3', '1000', '1001']);
  assert.equal(await js('return document.querySelectorAll("#listaLoc .row.cart").length;'), 1);

  await $('#cercaLoc').sendKeys('pad');
  assert.deepEqual(await slotLocali(), ['1', '3', '1000']);
  await riscrivi(await $('#cercaLoc'));
  assert.deepEqual(await slotLocali(), ['1', '2', '3', '1000', '1001']);

  await $('#filtriLoc [data-ftag="type.pad"]').click();
  assert.deepEqual(await slotLocali(), ['1', '3', '1000']);
  await $('#filtriLoc [data-ftag="attr.soft"]').click();
  assert.deepEqual(await slotLocali(), ['1', '3']);
  // counts stay those of every row, so the strip does not jump
  assert.equal(await $('#filtriLoc [data-ftag="type.pad"] .f-c').getText(), '3');
  await $('#cercaLoc').sendKeys('warm');
  assert.deepEqual(await slotLocali(), ['1']);
  assert.equal(await js('return document.querySelectorAll("#listaLoc .row.cart").length;'), 1);
  await riscrivi(await $('#cercaLoc'));

  await $('#filtriLoc [data-fvia]').click();
  assert.deepEqual(await slotLocali(), ['1', '2', '3', '1000', '1001']);
});

test('the Filter button collapses the strips, keeps chosen chips and is remembered', async () => {
  await mostraLocali();
  await $('#filtriLoc [data-ftag="attr.dark"]').click();
  await $('#filtriLoc [data-fapri]').click();
  const stato = await js(`const f = document.getElementById("filtriLoc");
    return { classe: f.className, memoria: localStorage.getItem("filtriChiusi"),
             visibili: [...f.querySelectorAll("[data-ftag]")].filter((c) => c.offsetParent !== null).map((c) => c.dataset.ftag),
             numero: f.querySelector(".f-n") && f.querySelector(".f-n").textContent,
             qvr: document.getElementById("filtriQvr").className,
             altezze: [document.getElementById("filtriQvr").offsetHeight, f.offsetHeight] };`);
  assert.equal(stato.classe, 'filtri chiusa');
  assert.equal(stato.memoria, '1');
  assert.deepEqual(stato.visibili, ['attr.dark']);
  assert.equal(stato.numero, '1');
  // the instrument pane has no tags: its strip is invisible at the same height
  assert.equal(stato.qvr, 'filtri senza-tag');
  assert.equal(stato.altezze[0], stato.altezze[1]);
  await $('#filtriLoc [data-fapri]').click();
  assert.equal(await js('return localStorage.getItem("filtriChiusi");'), '0');
  await js('FILTRI.loc.clear(); righeLoc = []; LOC_CARTELLE = []; disegna();');
  assert.equal(await js('return document.body.classList.contains("senza-filtri");'), true);
});

test('the Tags sheet sends one command per click and shows the engine refusal in the sheet', async () => {
  await tastoSullaRiga(d, [riga(5, 'Warm Pad', ['type.pad'], { bit: [0] })], 5, 't');
  await attendi(() => visibile('sheetTag'), 5000, 'the Tags sheet');
  assert.equal(await $('#tagChi').getText(), 'P005 Warm Pad');
  assert.equal(await $('#tagTipi label[data-bit="0"]').getAttribute('class'), 'tchip on');

  const atteso = await engine('imposta_tag', { slot: 5, bit: 3, acceso: true });
  assert.equal(atteso.ok, false);
  await $('#tagTipi label[data-bit="3"]').click();
  await attendi(() => visibile('tagErrore'), 10000, 'the refusal');
  assert.equal(await testo('tagErrore'), atteso.e);
  assert.equal(await testo('piedeDx'), '', 'a sheet\'s refusal is not copied to the footer');
  assert.equal(await visibile('sheetTag'), true);
  assert.equal(await $('#tagTipi label[data-bit="3"]').getAttribute('class'), 'tchip');

  await $('#tagFiltro').sendKeys('zz');
  const mostrate = await js('return [...document.querySelectorAll("#sheetTag label[data-bit]")].filter((l) => !l.hidden).map((l) => l.textContent);');
  assert.deepEqual(mostrate, ['Pad']);

  await $('#tagFiltro').sendKeys(Key.ESCAPE);
  assert.equal(await visibile('sheetTag'), true);
  await d.actions().sendKeys(Key.ESCAPE).perform();
  assert.equal(await visibile('sheetTag'), false);
  assert.equal(await visibile('dim'), false);
  assert.equal(await visibile('tagErrore'), false, 'the refusal goes with its sheet');
  await senzaRighe(d);
});

test('the Move sheet checks the slot, warns on Insert and shows the engine refusal in the sheet', async () => {
  const righe = [riga(10, 'Ten', []), riga(14, 'Fourteen', [])];
  await js('avvisa("");');
  await tastoSullaRiga(d, righe, 10, 'm');
  await attendi(() => js('return document.activeElement.id === "spostaA";'), 5000, 'the slot field focus');
  assert.equal(await testo('spostaAiuto'), '001 to 499');

  await $('#spostaA').sendKeys('000');
  assert.equal(await testo('spostaAiuto'), '000 is the Default State: it stays where it is');
  assert.equal(await $('#spostaOk').isEnabled(), false);
  await riscrivi(await $('#spostaA'));
  await $('#spostaA').sendKeys('14');
  assert.equal(await $('#spostaOk').isEnabled(), true);
  assert.equal(await visibile('spostaAvviso'), false);

  await $('#sheetSposta input[value="inserisci"]').click();
  assert.equal(await visibile('spostaAvviso'), true);
  assert.match(await testo('spostaAvviso'), /^4 Programs change number\. Set Lists on the instrument/);
  assert.doesNotMatch(await testo('spostaAvviso'), /This firmware does not let us read the lists/);
  await $('#spostaA').sendKeys(Key.ENTER);
  assert.equal(await visibile('sheetSposta'), true);

  const atteso = await engine('sposta', { da: 10, a: 14, inserisci: true });
  assert.equal(atteso.ok, false);
  await $('#spostaOk').click();
  await attendi(() => visibile('spostaErrore'), 10000, 'the refusal');
  assert.equal(await testo('spostaErrore'), atteso.e);
  assert.equal(await testo('piedeDx'), '', 'a sheet\'s refusal is not copied to the footer');
  assert.equal(await visibile('sheetSposta'), true);

  await d.actions().move({ x: 1100, y: 600 }).click().perform();
  assert.equal(await visibile('sheetSposta'), false);
  assert.equal(await visibile('spostaErrore'), false, 'the refusal goes with its sheet');
  assert.equal(await testo('piedeDx'), '');
  // opened again from the row's own menu, it keeps the way last chosen
  await d.actions().contextClick(await $('#listaQvr .row[data-slot="10"]')).perform();
  await $('#ctx .mi[data-az="sposta"]').click();
  await attendi(() => visibile('sheetSposta'), 5000, 'the Move sheet again');
  assert.equal(await js('return document.querySelector("#sheetSposta input[name=modo]:checked").value;'), 'inserisci');
  // one Escape leaves the slot field, the next closes the sheet
  await d.actions().sendKeys(Key.ESCAPE, Key.ESCAPE).perform();
  await attendi(async () => !(await visibile('sheetSposta')), 5000, 'the Move sheet to close');

  await tastoSullaRiga(d, [riga(0, 'Default', [])], 0, 'm');
  await attendi(async () => (await testo('piedeDx')) !== '', 5000, 'the notice');
  assert.equal(await testo('piedeDx'), 'slot 000 is the Default State and does not move');
  assert.equal(await visibile('sheetSposta'), false);
  await senzaRighe(d);
});

test('a question answers only through its buttons, and a later result shows a single OK', async () => {
  await js('window.__esito = "aperta"; conferma("Discard?", "All of it.", "Discard all").then((v) => { window.__esito = v; });');
  assert.equal(await $('#confSi').getText(), 'Discard all');
  await $('#confNo').click();
  await attendi(() => js('return window.__esito === false;'), 5000, 'the answer');
  assert.equal(await visibile('sheetEsito'), false);

  await js('window.__esito = "aperta"; conferma("Discard?", "All of it.", "Discard all").then((v) => { window.__esito = v; });');
  await d.actions().sendKeys(Key.ESCAPE).perform();
  assert.equal(await visibile('sheetEsito'), false);
  await js('esito("Read failed", "no Quiverel connected\\n  second line");');
  const piede = await js('return [...document.querySelectorAll("#sheetEsito .sh-f button")].map((b) => b.textContent);');
  assert.deepEqual(piede, ['OK']);
  assert.equal(await testo('esitoTesto'), 'no Quiverel connected\n  second line');
  assert.equal(await js('return window.__esito;'), 'aperta');
  await $('#sheetEsito [data-chiudi]').click();
  assert.equal(await visibile('sheetEsito'), false);
});

test('column grips and the pane divider stay within their limits and reset on double-click', async () => {
  const variabile = (v) => js(`return getComputedStyle(document.documentElement).getPropertyValue("${v}").trim();`);
  const grip = await $('#paneQvr .grip[data-var="--w-slot"]');
  await d.actions().move({ origin: grip }).press().move({ origin: Origin.POINTER, x: 300, y: 0 }).release().perform();
  assert.equal(await variabile('--w-slot'), '80px');
  assert.equal(await js('return localStorage.getItem("col--w-slot");'), '80px');
  await d.actions().move({ origin: grip }).press().move({ origin: Origin.POINTER, x: -120, y: 0 }).release().perform();
  assert.equal(await variabile('--w-slot'), '22px');
  await d.actions().doubleClick(grip).perform();
  assert.equal(await js('return localStorage.getItem("col--w-slot");'), '28px');

  const nome = await $('#paneQvr .grip[data-var="--w-nome"]');
  await d.actions().move({ origin: nome }).press().move({ origin: Origin.POINTER, x: 600, y: 0 }).release().perform();
  assert.equal(await variabile('--w-nome'), '420px');

  const divisorio = await $('#divisorio');
  await d.actions().move({ origin: divisorio }).press().move({ origin: Origin.POINTER, x: 480, y: 0 }).release().perform();
  assert.ok(await js('return document.getElementById("paneLoc").getBoundingClientRect().width;') >= 279);
  await d.actions().doubleClick(divisorio).perform();
  assert.equal(await js('return localStorage.getItem("col--w-qvr");'), '58%');

  await js('colonneDefault();');
  assert.equal(await variabile('--w-nome'), '140px');
});

// The Move sheet as a user leaves it before pressing Move: row 10 chosen,
// Ctrl+M, slot 14 typed and Insert picked.
async function spostaDieciSuQuattordici(driver) {
  await tastoSullaRiga(driver, [riga(10, 'Ten', [])], 10, 'm');
  await attendi(() => nellaPagina(driver, 'return document.activeElement.id === "spostaA";'), 5000, 'the Move sheet');
  await driver.findElement(By.id('spostaA')).sendKeys('14');
  await driver.findElement(By.css('#sheetSposta input[value="inserisci"]')).click();
}

// Screenshots for a person to look at; the states are put on the page the way
// the engine's answers would put them.
async function fotografa(driver, tema) {
  const salva = async (nome) => fs.writeFileSync(path.join(FOTO, `${nome}-${tema}.png`),
    await driver.takeScreenshot(), 'base64');
  await salva('avvio');
  await senzaDomandaCartella(driver);
  await nellaPagina(driver, `righeLoc = arguments[0]; LOC_CARTELLE = [{ nome: "Exports", percorso: "/w/Exports", quanti: 3 }];
    disegna();`, LOCALI);
  await tastoSullaRiga(driver, [riga(5, 'Warm Pad', ['type.pad'], { bit: [0] })], 5, 't');
  await attendi(() => nellaPagina(driver, 'return !document.getElementById("sheetTag").hidden;'), 5000, 'the Tags sheet');
  await salva('tag');
  await nellaPagina(driver, 'chiudiFogli();');
  await spostaDieciSuQuattordici(driver);
  await salva('sposta');
  await senzaRighe(driver);
  await nellaPagina(driver, 'chiudiFogli(); esito("Read failed", "no Quiverel connected");');
  await salva('esito');
  await nellaPagina(driver, 'chiudiFogli(); lavoro("Reading", "Leave the cable in.");');
  await salva('lavoro');
  await nellaPagina(driver, 'fineLavoro();');
}

test('screenshots in light and dark', async () => {
  await js('localStorage.clear(); document.documentElement.removeAttribute("style");');
  assert.equal(await js('return matchMedia("(prefers-color-scheme: dark)").matches;'), false);
  assert.equal(await js('return getComputedStyle(document.documentElement).getPropertyValue("--bg").trim();'), '#EAE3D7');
  await fotografa(d, 'light');

  const prima = process.env.GTK_THEME;
  process.env.GTK_THEME = 'Adwaita:dark';
  const scuro = await avvia(PROGRAMMA, cartellaTemporanea());
  try {
    await paginaPronta(scuro.driver);
    assert.equal(await scuro.driver.executeScript('return matchMedia("(prefers-color-scheme: dark)").matches;'), true);
    assert.equal(await scuro.driver.executeScript(
      'return getComputedStyle(document.documentElement).getPropertyValue("--bg").trim();'), '#1E1C19');
    await fotografa(scuro.driver, 'dark');
  } finally {
    if (prima === undefined) delete process.env.GTK_THEME;
    else process.env.GTK_THEME = prima;
    await scuro.fine();
  }
  for (const tema of ['light', 'dark']) {
    for (const stato of ['avvio', 'tag', 'sposta', 'esito', 'lavoro']) {
      assert.ok(fs.statSync(path.join(FOTO, `${stato}-${tema}.png`)).size > 1000, `${stato}-${tema}`);
    }
  }
  console.log(`screenshots in ${FOTO}`);
});
