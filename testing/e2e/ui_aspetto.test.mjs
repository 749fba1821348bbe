// How the page looks in the real program, measured: the first draw, the
// right pane's header at the minimum size, pending renames and tag chips,
// sheet titles, the tag menu of the Set Lists within the window, the
// disabled Sync button, the notice colour and the pending dots in light and
// dark; then screenshots at the default and the minimum size, light and
// dark, for a person to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  PROGRAMMA, attendi, avvia, cartellaFoto, cartellaTemporanea, nellaPagina, senzaDomandaCartella, senzaRighe,
  tastoSullaRiga,
} from './aiuti.mjs';
import { puntaSu, puntatoreFuori, xdo } from './menu.mjs';

const FOTO = cartellaFoto();
let chiaro;
let scuro;

async function paginaPronta(driver) {
  await attendi(() => nellaPagina(driver,
    'return typeof avvio === "function" && document.getElementById("libreria").textContent === "v1.0.0";'),
  30000, 'the page to start');
}

async function avviaTema(tema) {
  const prima = process.env.GTK_THEME;
  if (tema === 'dark') process.env.GTK_THEME = 'Adwaita:dark';
  try {
    const run = await avvia(PROGRAMMA, cartellaTemporanea());
    await paginaPronta(run.driver);
    return run;
  } finally {
    if (prima === undefined) delete process.env.GTK_THEME;
    else process.env.GTK_THEME = prima;
  }
}

before(async () => {
  chiaro = await avviaTema('light');
});

after(async () => {
  await chiaro?.fine();
  await scuro?.fine();
});

const js = (codice, ...args) => nellaPagina(chiaro.driver, codice, ...args);

async function dimensione(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  await attendi(async () => (await driver.manage().window().getRect()).width === width, 10000, `width ${width}`);
  await new Promise((r) => setTimeout(r, 300));
}

function riga(slot, nome, tags, piu = {}) {
  return {
    slot, etichetta: `P${String(slot).padStart(3, '0')}`, nome, voicing: 'Single', arp: [true, false],
    tags, bit: [], vuoto: nome === '', contatore: '00000001', impronta: '0123456789ab', stato: 'identico',
    nome_dopo: null, tags_dopo: null, voicing_dopo: null, arp_dopo: null, ...piu,
  };
}

const MOLTI_TAG = ['type.pad', 'type.synth', 'type.ep', 'type.lead', 'type.bass', 'attr.arp', 'attr.soft',
  'attr.dark', 'attr.atmospheric'];

// Relative luminance and contrast ratio of CSS rgb()/rgba() colours.
function rgba(testo) {
  const n = testo.match(/[\d.]+/g).map(Number);
  return { r: n[0], g: n[1], b: n[2], a: n.length > 3 ? n[3] : 1 };
}
function sopra(c, sotto) {
  return { r: c.r * c.a + sotto.r * (1 - c.a), g: c.g * c.a + sotto.g * (1 - c.a), b: c.b * c.a + sotto.b * (1 - c.a), a: 1 };
}
function luminanza(c) {
  const l = (v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * l(c.r) + 0.7152 * l(c.g) + 0.0722 * l(c.b);
}
function contrasto(a, b) {
  const [x, y] = [luminanza(a), luminanza(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

test('the first draw happens at start-up: no empty band above the column headers', async () => {
  const misure = await js(`const hd = document.querySelector("#paneQvr .pane-hd").getBoundingClientRect();
    const cols = document.querySelector("#paneQvr .cols").getBoundingClientRect();
    return { scarto: cols.top - hd.bottom, senza: document.body.classList.contains("senza-filtri") };`);
  assert.deepEqual(misure, { scarto: 0, senza: true });
});

test('the right pane header gives way from its texts; the button stays whole', async () => {
  const d = chiaro.driver;
  try {
    for (const [w, h] of [[940, 560], [1180, 760]]) {
      await dimensione(d, w, h);
      const m = await js(`
        document.querySelector("#paneLoc .pane-hd .lab").textContent =
          "programs › Exports › Quiverel Librarian export of a long afternoon › 2026-12-14";
        document.getElementById("cntLoc").textContent = "212 Programs in this folder · 3 folders";
        const pane = document.getElementById("paneLoc").getBoundingClientRect();
        const b = document.getElementById("btnCartella");
        const r = b.getBoundingClientRect();
        return { intero: b.scrollWidth <= b.clientWidth, dentro: r.right <= pane.right + 0.5 && r.left >= pane.left,
                 testo: b.textContent, larghezza: r.width };`);
      assert.equal(m.intero, true, `${w}: the button is cut`);
      assert.equal(m.dentro, true, `${w}: the button leaves the pane`);
      assert.ok(m.larghezza > 60, `${w}: ${m.larghezza}`);
    }
  } finally {
    await dimensione(d, 1180, 760);
  }
});

test('a pending rename keeps the new name whole; the old one gives way', async () => {
  await js(`righeLoc = arguments[0]; LOC_CARTELLE = []; FILTRI.loc.clear(); disegna();`,
    [riga(7, 'WWWW Old Name WW', ['type.pad'], { nome_dopo: 'MMMM New Name MM', stato: 'nome' })]);
  const m = await js(`const nm = document.querySelector('#listaLoc .row[data-slot="7"] .nm');
    const inc = nm.querySelector(".inc");
    const a = nm.getBoundingClientRect();
    const b = inc.getBoundingClientRect();
    return { dentro: b.right <= a.right + 0.5, intero: inc.scrollWidth <= Math.ceil(b.width) };`);
  assert.deepEqual(m, { dentro: true, intero: true });
});

test('tag chips are whole from the first, and "+N" counts the rest', async () => {
  await js(`righeLoc = arguments[0]; LOC_CARTELLE = []; FILTRI.loc.clear(); disegna();`,
    [riga(3, 'Many', MOLTI_TAG)]);
  const m = await js(`const cella = document.querySelector('#listaLoc .row[data-slot="3"] .tagcol');
    const c = cella.getBoundingClientRect();
    const chips = [...cella.querySelectorAll(".tag:not(.piu)")];
    const visti = chips.filter((t) => !t.hidden);
    const piu = cella.querySelector(".tag.piu");
    return {
      primo: visti.length > 0 && visti[0] === chips[0],
      interi: visti.every((t) => { const r = t.getBoundingClientRect();
        return r.left >= c.left - 0.5 && r.right <= c.right + 0.5 && t.scrollWidth <= t.clientWidth; }),
      piu: piu ? piu.textContent : null,
      nascosti: chips.length - visti.length,
      titolo: cella.title,
    };`);
  assert.equal(m.primo, true);
  assert.equal(m.interi, true);
  assert.ok(m.nascosti > 0);
  assert.equal(m.piu, `+${m.nascosti}`);
  assert.equal(m.titolo.split(' · ').length, MOLTI_TAG.length);
});

test('a search that matches nothing says so in the pane and the counter', async () => {
  await js(`righeLoc = arguments[0]; LOC_CARTELLE = []; FILTRI.loc.clear();
    document.getElementById("cercaLoc").value = "zzz"; disegna();`, [riga(3, 'Pad', [])]);
  assert.equal(await js('return document.querySelector("#listaLoc .nessuno").textContent;'), 'No Program matches “zzz”.');
  await js('document.getElementById("cercaLoc").value = ""; disegna();');
});

test('titles in the narrow bold face keep their word spaces', async () => {
  const m = await js(`const t = document.createElement("div");
    t.className = "sh-t"; t.style.display = "inline-block";
    document.body.append(t);
    t.textContent = "Move to slot"; const con = t.getBoundingClientRect().width;
    t.textContent = "Movetoslot"; const senza = t.getBoundingClientRect().width;
    t.remove();
    return { spazio: (con - senza) / 2, em: parseFloat(getComputedStyle(document.querySelector(".sh-t")).fontSize) };`);
  assert.ok(m.spazio >= 0.2 * m.em, `a word space is ${m.spazio}px`);
});

const menuTagAperto = () => js('return !document.getElementById("ctx").hidden;');
const ultimoTag = () => chiaro.driver.findElement(By.css('#ctx .menu-tag .mi:last-child'));
// Whether `el` shows whole inside the tag menu's scrolling part and the page.
const nelMenuTag = (el) => js(`const u = arguments[0].getBoundingClientRect();
  const v = document.querySelector("#ctx .menu-tag").getBoundingClientRect();
  return u.top >= v.top - 0.5 && u.bottom <= v.bottom + 0.5 && u.bottom <= innerHeight;`, el);

// The real wheel and pointer reach the window through the X server, which
// finds it by its title: this runs while the light program is the only one.
test('the tag menu fits the window at both sizes: the last tag reached by the wheel, the pointer and the keys', async () => {
  const d = chiaro.driver;
  // the first start's folder question is closed first, as a user does
  await js('chiudiFogli(); cambiaVista("liste");');
  try {
    for (const [w, h] of [[1180, 760], [940, 560]]) {
      const cosa = `${w}x${h}`;
      await dimensione(d, w, h);
      await d.findElement(By.id('btnDaTag')).click();
      const m = await js(`const voci = document.querySelector("#ctx .menu-tag");
        return { fondo: document.getElementById("ctx").getBoundingClientRect().bottom, alto: innerHeight,
                 scorre: voci.scrollHeight > voci.clientHeight + 1 };`);
      assert.ok(m.fondo <= m.alto - 7.5, `${cosa}: the menu ends at ${m.fondo} in a page ${m.alto} high`);
      assert.equal(m.scorre, true, `${cosa}: the tags scroll`);
      assert.equal(await nelMenuTag(await ultimoTag()), false, `${cosa}: the last tag starts out of view`);

      await puntaSu(d, await d.findElement(By.css('#ctx .menu-tag')));
      xdo('click', '--repeat', '20', '--delay', '30', '5');
      await attendi(async () => nelMenuTag(await ultimoTag()), 5000, `${cosa}: the wheel to the last tag`);
      await puntaSu(d, await ultimoTag());
      await attendi(async () => js('return arguments[0].classList.contains("attiva");', await ultimoTag()), 5000,
        `${cosa}: the pointer on the last tag`);
      puntatoreFuori();
      assert.equal(await menuTagAperto(), true, cosa);

      // the keys alone: Escape gives the button back, Enter opens the menu
      // again, and the arrows go down to the last tag and stop there
      await d.actions().sendKeys(Key.ESCAPE).perform();
      assert.equal(await js('return document.getElementById("ctx").hidden && document.activeElement.id;'), 'btnDaTag', cosa);
      await d.actions().sendKeys(Key.ENTER).perform();
      const n = await js('return TAG.length;');
      await d.actions().sendKeys(...Array(n + 2).fill(Key.ARROW_DOWN)).perform();
      await attendi(async () => js('return document.querySelector("#ctx .mi.attiva") === arguments[0];', await ultimoTag()),
        5000, `${cosa}: the arrows to the last tag`);
      assert.equal(await nelMenuTag(await ultimoTag()), true, `${cosa}: the highlighted tag in view`);
      await d.actions().sendKeys(Key.ESCAPE).perform();
      assert.equal(await menuTagAperto(), false, cosa);
    }
  } finally {
    puntatoreFuori();
    await js('document.getElementById("ctx").hidden = true; cambiaVista("libreria");');
    await dimensione(d, 1180, 760);
  }
});

async function aspetto(driver) {
  return nellaPagina(driver, `
    const sync = document.getElementById("btnSync");
    const prova = document.createElement("button");
    prova.className = "btn btn-p"; document.body.append(prova);
    const attivo = getComputedStyle(prova).backgroundColor;
    prova.remove();
    const avviso = document.getElementById("spostaAvviso");
    const riga = document.createElement("div");
    riga.innerHTML = '<i class="dotm"></i><i class="dotm suono"></i>';
    document.body.append(riga);
    const [nome, suono] = [...riga.children].map((i) => { const s = getComputedStyle(i);
      return { raggio: s.borderRadius, colore: s.backgroundColor, larghezza: s.width }; });
    riga.remove();
    const foglio = getComputedStyle(document.getElementById("sheetSposta")).backgroundColor;
    return { disabilitato: sync.disabled, sfondoSync: getComputedStyle(sync).backgroundColor, attivo,
             testo: getComputedStyle(avviso).color, sfondo: getComputedStyle(avviso).backgroundColor, foglio,
             nome, suono };`);
}

for (const tema of ['light', 'dark']) {
  test(`${tema}: the disabled Sync button looks disabled; notices and pending dots read`, async () => {
    let run = chiaro;
    if (tema === 'dark') {
      scuro = scuro ?? await avviaTema('dark');
      run = scuro;
    }
    const a = await aspetto(run.driver);
    assert.equal(a.disabilitato, true);
    assert.notEqual(a.sfondoSync, a.attivo);
    const fondo = sopra(rgba(a.sfondo), rgba(a.foglio));
    const r = contrasto(rgba(a.testo), fondo);
    assert.ok(r >= 4.5, `notice contrast ${r.toFixed(2)}`);
    const diversi = a.nome.raggio !== a.suono.raggio
      || contrasto(rgba(a.nome.colore), rgba(a.suono.colore)) >= 1.5;
    assert.ok(diversi, JSON.stringify(a));
  });
}

// The colour of each element found by `selettori` (the first of each) and
// the colour behind it: the backgrounds from the first opaque one up to the
// element, laid one over the other.
function inchiostri(driver, selettori) {
  return nellaPagina(driver, `
    return arguments[0].map((sel) => {
      const el = document.querySelector(sel);
      if (!el) return { sel, manca: true };
      const strati = [];
      for (let n = el; n; n = n.parentElement) {
        const c = getComputedStyle(n).backgroundColor;
        strati.push(c);
        if (c.startsWith("rgb(")) break;
      }
      return { sel, colore: getComputedStyle(el).color, strati };
    });`, selettori);
}

// Texts in the third ink on each surface it is set on: the bar, a pane
// header, the column bar, the footer, rows of the right pane, a selected
// row and a folder row there.
const TERZO_INCHIOSTRO = ['.eta-riga', '#cntQvr', '#paneQvr .cols', '#piedeDx', '#listaLoc .row:not(.sel) .slot',
  '#listaLoc .row.sel .slot', '#listaLoc .cart-q'];

for (const tema of ['light', 'dark']) {
  test(`${tema}: the third ink reads at 4.5:1 or more wherever it is set`, async () => {
    let run = chiaro;
    if (tema === 'dark') {
      scuro = scuro ?? await avviaTema('dark');
      run = scuro;
    }
    await nellaPagina(run.driver, `righeLoc = arguments[0]; LOC_CARTELLE = [{ nome: "Exports", percorso: "/w/Exports", quanti: 3 }];
      FILTRI.loc.clear(); selLoc = new Set([2]); document.getElementById("cercaLoc").value = ""; disegna();`,
    [riga(1, 'Warm Pad', ['type.pad']), riga(2, 'Deep Bass', ['type.bass'])]);
    for (const m of await inchiostri(run.driver, TERZO_INCHIOSTRO)) {
      assert.ok(!m.manca, `${m.sel} is on the page`);
      const fondo = m.strati.reverse().map(rgba).reduce((sotto, c) => sopra(c, sotto));
      const r = contrasto(rgba(m.colore), fondo);
      assert.ok(r >= 4.5, `${m.sel}: ${m.colore} on ${JSON.stringify(fondo)} is ${r.toFixed(2)}:1`);
    }
    await nellaPagina(run.driver, 'selLoc = new Set(); disegna();');
  });
}

test('at the minimum size Set List names give way with an ellipsis, whole in their tooltips, inside the pane', async () => {
  const d = chiaro.driver;
  const nomi = ['WWWWWWWWWWWWWWWW', 'Sunday Service 1', '', 'Jazz Brunch'];
  try {
    await dimensione(d, 940, 560);
    await js(`cambiaVista("liste"); return caricaListe();`);
    const m = await js(`
      const [nomi] = arguments;
      LISTE = { mai_lette: false, riparate: [], liste: nomi.map((nome, i) => ({ numero: i + 1, nome, quante: 2,
        voci: [{ slot: 3, programma: "P003", nome: "MMMMMMMMMMMMMMMM", orfana: false }, null,
               { slot: 9, programma: "P009", nome: "Pad", orfana: false }] })) };
      listaScelta = 1; disegnaListe();
      const pane = document.getElementById("paneListe").getBoundingClientRect();
      const dentro = (el) => { const r = el.getBoundingClientRect(); return r.left >= pane.left - 0.5 && r.right <= pane.right + 0.5; };
      const liste = [...document.querySelectorAll("#elencoListe .riga-lista")].map((r) => {
        const nm = r.querySelector(".nm");
        return { titolo: nm.title, dentro: [...r.children].every(dentro), tagliato: nm.scrollWidth > nm.clientWidth,
                 puntini: getComputedStyle(nm).textOverflow };
      });
      const lista = document.getElementById("slotLista").getBoundingClientRect();
      const posizioni = [...document.querySelectorAll("#slotLista .row")].map((r) => ({
        titolo: r.querySelector(".nm").title,
        dentro: [...r.children].every((c) => { const x = c.getBoundingClientRect(); return x.right <= lista.right + 0.5; }),
      }));
      return { liste, posizioni: posizioni.slice(0, 3) };`, nomi);
    assert.deepEqual(m.liste.map((l) => l.titolo), nomi);
    assert.ok(m.liste.every((l) => l.dentro && l.puntini === 'ellipsis'), JSON.stringify(m.liste));
    assert.equal(m.liste[0].tagliato, true, 'the longest name is cut');
    assert.deepEqual(m.posizioni.map((p) => p.titolo), ['MMMMMMMMMMMMMMMM', '', 'Pad']);
    assert.ok(m.posizioni.every((p) => p.dentro), JSON.stringify(m.posizioni));
    // The first start's folder question stands over the page: out of the picture.
    await js('document.getElementById("dim").hidden = true; for (const s of document.querySelectorAll("[id^=sheet]")) s.hidden = true; return null;');
    fs.writeFileSync(path.join(FOTO, 'liste-940-light.png'), await d.takeScreenshot(), 'base64');
  } finally {
    await js('cambiaVista("libreria");');
    await dimensione(d, 1180, 760);
  }
});

async function fotografa(driver, tema) {
  for (const [w, h] of [[1180, 760], [940, 560]]) {
    await dimensione(driver, w, h);
    await nellaPagina(driver, `righeLoc = arguments[0]; LOC_CARTELLE = [{ nome: "Exports", percorso: "/w/Exports", quanti: 3 }];
      FILTRI.loc.clear(); document.getElementById("cercaLoc").value = ""; disegna();`,
    [riga(1, 'Warm Pad', ['type.pad', 'attr.soft']), riga(7, 'Old Name Is Long', MOLTI_TAG,
      { nome_dopo: 'Shiny New Name 1', stato: 'nome' }), riga(9, 'Deep Bass', ['type.bass'], { stato: 'suono', tags_dopo: ['type.bass'], voicing_dopo: 'Single', arp_dopo: [true, false] })]);
    fs.writeFileSync(path.join(FOTO, `aspetto-${w}-${tema}.png`), await driver.takeScreenshot(), 'base64');
    // as a user leaves it before pressing Move: row 10 chosen, Ctrl+M, 14 typed, Insert picked
    await senzaDomandaCartella(driver);
    await tastoSullaRiga(driver, [riga(10, 'Ten', [])], 10, 'm');
    await attendi(() => nellaPagina(driver, 'return document.activeElement.id === "spostaA";'), 5000, 'the Move sheet');
    await driver.findElement(By.id('spostaA')).sendKeys('14');
    await driver.findElement(By.css('#sheetSposta input[value="inserisci"]')).click();
    fs.writeFileSync(path.join(FOTO, `sposta-${w}-${tema}.png`), await driver.takeScreenshot(), 'base64');
    await nellaPagina(driver, 'chiudiFogli();');
    await senzaRighe(driver);
    // the tag menu opened from the keyboard, its last tag highlighted
    await nellaPagina(driver, 'cambiaVista("liste"); document.getElementById("btnDaTag").focus();');
    await driver.actions().sendKeys(Key.ENTER, Key.ARROW_UP).perform();
    await attendi(() => nellaPagina(driver, 'return document.querySelector("#ctx .mi.attiva") !== null;'), 5000, 'the tag menu');
    fs.writeFileSync(path.join(FOTO, `menu-tag-${w}-${tema}.png`), await driver.takeScreenshot(), 'base64');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await nellaPagina(driver, 'cambiaVista("libreria");');
  }
  await dimensione(driver, 1180, 760);
}

test('screenshots at the default and the minimum size, light and dark', async () => {
  await fotografa(chiaro.driver, 'light');
  scuro = scuro ?? await avviaTema('dark');
  await fotografa(scuro.driver, 'dark');
  console.log(`screenshots in ${FOTO}`);
});
