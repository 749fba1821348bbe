// The native menu and the program's other windows, driven through the X
// server as a user's keyboard would: WebDriver reaches only the page.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { attendi, nellaPagina } from './aiuti.mjs';

const QUI = path.dirname(fileURLToPath(import.meta.url));

export const xdo = (...a) => execFileSync('xdotool', a, { encoding: 'utf8' }).trim();
export const finestra = (nome) => xdo('search', '--onlyvisible', '--name', nome).split('\n')[0];

// The menu bar as keys reach it: menus in bar order, and in each the items
// the keyboard stops on (separators and disabled items are passed over).
export const MENU = [
  ['apri_cartella', 'esporta', 'esporta_scelti', 'apri_export'],
  ['undo', 'rifai', 'rinomina', 'tag', 'sposta', 'scarta', 'seleziona_tutto', 'trova'],
  ['leggi', 'sync', ['backup', 'ripristina'], 'firmware'],
  ['vista_libreria', 'vista_liste', 'colonne_default'],
  ['manuale', 'aggiornamenti', 'info'],
];

export function tastiDelMenu(id, spenti) {
  for (let m = 0; m < MENU.length; m++) {
    const voci = MENU[m].filter((v) => !spenti.includes(v));
    for (let i = 0; i < voci.length; i++) {
      const v = voci[i];
      const prima = [...Array(m).fill('Right'), ...Array(i + 1).fill('Down')];
      if (v === id) return [...prima, 'Return'];
      if (Array.isArray(v) && v.includes(id)) return [...prima, 'Right', ...Array(v.indexOf(id)).fill('Down'), 'Return'];
    }
  }
  throw new Error(`no menu item ${id}`);
}

// The page records the ids of the menu events it receives, for
// `scegliNelMenu` to wait on.
export function ascoltaMenu(driver) {
  return nellaPagina(driver,
    'window.__menuVisti = []; return window.__SHELL__.event.listen("menu", (e) => window.__menuVisti.push(e.payload));');
}

// Chooses item `id` with the keyboard, once the page listens (`ascoltaMenu`);
// answers the ids the page received. Undo and Redo are enabled only with a
// step to take back or repeat, and the keyboard passes over them otherwise.
export async function scegliNelMenu(driver, id) {
  const spenti = await nellaPagina(driver,
    'return [bilancio && bilancio.undo ? null : "undo", bilancio && bilancio.rifai ? null : "rifai"];');
  xdo('windowfocus', '--sync', finestra('^Quiverel Librarian$'));
  xdo('key', '--delay', '60', 'F10', ...tastiDelMenu(id, spenti));
  await attendi(() => nellaPagina(driver, 'return window.__menuVisti.length > 0;'), 5000, `the menu event of ${id}`);
  return nellaPagina(driver, 'return window.__menuVisti.splice(0);');
}

// Chooses item `id` as scegliNelMenu does, the page made to listen first
// where it does not yet (each start of the program is a new page).
export async function dalMenu(driver, id) {
  if (await nellaPagina(driver, 'return window.__menuVisti === undefined;')) await ascoltaMenu(driver);
  return scegliNelMenu(driver, id);
}

// Waits for the dialog the shell opens under `titolo` and gives it the
// keyboard, as the user's eyes and pointer would.
async function dialogoAperto(titolo) {
  let w = '';
  await attendi(() => {
    try { w = finestra(titolo); } catch { w = ''; }
    return w !== '';
  }, 10000, `the dialog "${titolo}"`);
  xdo('windowfocus', '--sync', w);
}

// A dialog the shell opened, closed as a user would.
export async function chiudiDialogo(titolo) {
  await dialogoAperto(titolo);
  xdo('key', 'Escape');
}

// A folder chosen in the file dialog the shell opened, as a user who types
// its path: the location field (Ctrl+L), the path, Enter.
export async function scegliNelDialogo(titolo, percorso) {
  await dialogoAperto(titolo);
  // Out of the Recent list the dialog may open on, where the field only
  // searches: Alt+Home, the home folder.
  xdo('key', '--delay', '60', 'alt+Home');
  xdo('key', '--delay', '60', 'ctrl+l');
  xdo('type', '--delay', '20', percorso);
  // The field offers a folder inside the one typed, selected: Delete takes
  // it away before Enter chooses the folder typed.
  xdo('sleep', '0.5');
  xdo('key', '--delay', '60', 'Delete');
  xdo('key', '--delay', '60', 'Return');
  // With no window manager here, nothing hands the keyboard back to the
  // program's window once the dialog is gone: a user's click on it does.
  await attendi(() => {
    try { return finestra(titolo) === ''; } catch { return true; }
  }, 10000, `the dialog "${titolo}" to close`);
  finestraAttiva();
}

// Moves the X pointer, as a user's mouse, over page element `el`: `dx`
// pixels from its left edge (its middle without `dx`), halfway down, in the
// program's window, where the page sits under the menu bar. WebDriver's
// own pointer opens none of the system's menus. The window is to have the
// keyboard already (`finestraAttiva`): the page may lose its focused
// element while the keyboard moves to the window.
export async function puntaSu(driver, el, dx = null) {
  const p = await nellaPagina(driver, `const r = arguments[0].getBoundingClientRect();
    const dx = arguments[1];
    return { x: dx === null ? r.left + r.width / 2 : r.left + dx, y: r.top + r.height / 2, barra: outerHeight - innerHeight };`,
  el, dx);
  const w = finestra('^Quiverel Librarian$');
  xdo('mousemove', '--window', w, '--sync', String(Math.round(p.x)), String(Math.round(p.y + p.barra)));
}

// Gives the program's window the keyboard, as a user's click on it does.
export function finestraAttiva() {
  xdo('windowfocus', '--sync', finestra('^Quiverel Librarian$'));
}

// Takes the X pointer off the program's window, to the screen's far corner,
// where it would otherwise stand over the page while WebDriver's own
// pointer works there.
export function puntatoreFuori() {
  const [w, h] = xdo('getdisplaygeometry').split(' ').map(Number);
  xdo('mousemove', '--sync', String(w - 1), String(h - 1));
}

// The close button of the program's window, as a window manager passes it
// on to the window (see chiudi_finestra.py).
export function chiediChiusura(titolo = '^Quiverel Librarian$') {
  execFileSync('/usr/bin/python3', [path.join(QUI, 'chiudi_finestra.py'), finestra(titolo)]);
}
