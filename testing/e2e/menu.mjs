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

// A dialog the shell opened, closed as a user would.
export async function chiudiDialogo(titolo) {
  let w = '';
  await attendi(() => {
    try { w = finestra(titolo); } catch { w = ''; }
    return w !== '';
  }, 10000, `the dialog "${titolo}"`);
  xdo('windowfocus', '--sync', w);
  xdo('key', 'Escape');
}

// The close button of the program's window, as a window manager passes it
// on to the window (see chiudi_finestra.py).
export function chiediChiusura(titolo = '^Quiverel Librarian$') {
  execFileSync('/usr/bin/python3', [path.join(QUI, 'chiudi_finestra.py'), finestra(titolo)]);
}
