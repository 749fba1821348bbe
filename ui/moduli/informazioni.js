// Layer: flows.
// The about box: who the program is in the sheet, and the technical details
// that tell a build apart, one click away on the clipboard for support.

import { invoke, testoErrore } from './ponte.js';
import { stato } from './stato.js';
import { esito, OK } from './fogli.js';

const SENZA_TRIVO = 'not found — no firmware version, no update, no Set Lists';

// One line per detail; the board's serial only while its unit is known.
function dettagliScheda(s, unita) {
  const righe = [
    `Update channel: ${s.canale}`,
    `Works with firmware ${s.firmware_minimo} or later`,
    `Slots ${s.posizioni}`,
    `Your Programs: ${s.cartella}`,
    `Backups: ${s.libreria}`,
    `TRIVO: ${s.trivo ? s.trivo : SENZA_TRIVO}`,
  ];
  if (unita && unita.uid) righe.push(`USB serial of this board: ${unita.uid}`);
  return righe.join('\n');
}

// The clipboard interface needs a secure page; the older copy command
// serves where it is missing.
async function copiaTesto(testo) {
  if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    await navigator.clipboard.writeText(testo);
    return;
  }
  const campo = document.createElement('textarea');
  campo.value = testo;
  campo.setAttribute('readonly', '');
  campo.className = 'fuori-vista';
  document.body.appendChild(campo);
  campo.select();
  const fatto = document.execCommand('copy');
  campo.remove();
  if (!fatto) throw new Error('copy refused');
}

export async function mostraScheda() {
  let s;
  try {
    s = await invoke('scheda_build');
  } catch (e) {
    esito('Quiverel Librarian', testoErrore(e));
    return;
  }
  const unita = stato.scollegato ? null : stato.UNITA;
  const dettagli = dettagliScheda(s, unita);
  const copia = async (segna) => {
    try {
      await copiaTesto(`${s.nome} ${s.versione}\n${dettagli}`);
      segna({ testo: 'Copied' });
    } catch {
      segna({ testo: 'Could not copy' });
    }
  };
  esito(s.nome, `Version ${s.versione}\n${s.copyright}`,
    [{ id: 'copiaDettagli', etichetta: 'Copy details for support', azione: copia }, OK]);
}
