// Layer: drawing.
// The inline field that renames a thing where its name is shown: a
// Program's row, a Set List, a folder. The three share this set-up: the
// field is focused with its text selected; the keys and clicks typed into
// it stay in it (none reaches the row or the page's shortcuts); Enter saves
// and Escape gives up, and the field closes once. What leaving the field
// means is each caller's own rule.
//
//   campoInCella(cella, valore, massimo)   an empty field of the lists'
//                                          kind in place of the cell's text
//   contaNelCampo(cella, campo, massimo)   beside it, the count of its
//                                          characters, as a Program's has
//   campoRinomina(campo, { salva, annulla, allaPerdita })
//     salva()        on Enter; answers false to keep the field open
//     annulla()      on Escape
//     allaPerdita()  on blur while the field is still open, but not while
//                    its own context menu is open

// Names on the instrument, of Programs and Set Lists alike.
const NOME_MASSIMO = 16;

// Returns {testo, classe, troppo} for a name of `n` characters.
export function contaNome(n, massimo = NOME_MASSIMO) {
  let classe = 'conta';
  if (n > massimo) classe += ' pieno';
  else if (n >= massimo - 2) classe += ' quasi';
  return { testo: `${n}/${massimo}`, classe, troppo: n > massimo };
}

export function campoInCella(cella, valore, massimo) {
  const campo = document.createElement('input');
  campo.type = 'text';
  campo.className = 'rin-lista';
  if (massimo !== undefined) campo.maxLength = massimo;
  campo.spellcheck = false;
  campo.value = valore;
  cella.textContent = '';
  cella.appendChild(campo);
  return campo;
}

// The count follows every change of the text; it goes with the field when
// the cell is drawn again.
export function contaNelCampo(cella, campo, massimo) {
  const conta = document.createElement('span');
  const mostra = () => {
    const c = contaNome(campo.value.length, massimo);
    conta.textContent = c.testo;
    conta.className = c.classe;
  };
  mostra();
  cella.classList.add('con-conta');
  cella.appendChild(conta);
  campo.addEventListener('input', mostra);
  return conta;
}

export function campoRinomina(campo, { salva, annulla, allaPerdita }) {
  let chiuso = false;
  const chiudi = (fn) => {
    if (chiuso) return;
    chiuso = fn() !== false;
  };
  campo.addEventListener('keydown', (ev) => {
    ev.stopPropagation();
    if (ev.key === 'Enter') {
      ev.preventDefault();
      chiudi(salva);
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      chiudi(annulla);
    }
  });
  // The field's own menu (Paste, Undo) takes the focus from the whole page
  // while it is open, and the field stays the page's focused element: that
  // blur is no leaving of the field. The field takes the focus back when
  // the menu closes.
  let suoMenu = false;
  campo.addEventListener('contextmenu', () => { suoMenu = true; });
  campo.addEventListener('focus', () => { suoMenu = false; });
  campo.addEventListener('blur', () => {
    if (suoMenu && document.activeElement === campo) return;
    chiudi(allaPerdita);
  });
  for (const tipo of ['click', 'dblclick', 'mousedown']) campo.addEventListener(tipo, (ev) => ev.stopPropagation());
  campo.focus();
  campo.select();
}
