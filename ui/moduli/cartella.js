// Working folder and the local folder pane: the folder rows above the
// Program files, and what the pane says while it has nothing to show.

import { esc } from './testo.js';
import { $ } from './ponte.js';
import { stato, gestoreFile } from './stato.js';

export function righeCartelle() {
  let html = '';
  if (stato.LOC_SU) {
    const nome = stato.LOC_BRICIOLE.length >= 2 ? stato.LOC_BRICIOLE[stato.LOC_BRICIOLE.length - 2] : 'up';
    html += `<div class="row cart su" data-su>⬑ ${esc(nome)}</div>`;
  }
  for (const c of stato.LOC_CARTELLE) {
    html += `<div class="row cart" data-cartella="${esc(c.percorso)}">`
      + `<span class="nm">${esc(c.nome)}</span>`
      + `<span class="cart-n">${esc(c.quanti)} Program${c.quanti === 1 ? '' : 's'}</span></div>`;
  }
  return html;
}

export function disegnaVuotoLoc() {
  const radice = stato.CARTELLA && stato.CARTELLA.radice ? stato.CARTELLA.radice : '';
  if (stato.LOC_GUASTO) {
    $('vuotaLocTitolo').textContent = 'That folder cannot be read';
    $('vuotaLocTesto').innerHTML = `<code class="via">${esc(radice)}</code><br><br>${esc(stato.LOC_GUASTO)}<br><br>`
      + 'On macOS, Documents and Desktop are protected: an app has to be allowed once. '
      + "If this app was started from a terminal it inherits that terminal's permissions, which is usually what is missing.";
  } else if (stato.CARTELLA) {
    $('vuotaLocTitolo').textContent = 'Nothing here yet';
    $('vuotaLocTesto').innerHTML = `<code class="via">${esc(radice)}</code><br><br>`
      + 'Exported Programs land in <b>Exports</b>, downloaded packs in <b>Packs</b>, '
      + `and anything you drag in from the ${esc(gestoreFile())} in <b>Imports</b>.`;
  } else {
    $('vuotaLocTitolo').textContent = 'No folder open';
    $('vuotaLocTesto').innerHTML = 'Open a folder of <code>.quiverel</code> files and every slot that already '
      + 'matches the instrument will be marked, so you can see what would actually travel.';
  }
}
