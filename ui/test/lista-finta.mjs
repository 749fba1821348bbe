// Just enough of the DOM for the windowed lists of the page: a list element
// whose children are the top-level elements of the mark-up written into it,
// moved and removed one by one, and the <template> that turns mark-up into
// such elements. innerHTML reads back the children as written, so a test
// reads a list as it would read mark-up.

const ETICHETTA = /<(\/?)([a-zA-Z][\w-]*)(?:"[^"]*"|'[^']*'|[^'">])*?(\/?)>/g;

// The top-level elements of `html`, as mark-up.
export function spezza(html) {
  const pezzi = [];
  let profondita = 0;
  let inizio = 0;
  for (const m of html.matchAll(ETICHETTA)) {
    const [, chiude, , solo] = m;
    if (solo) {
      if (profondita === 0) pezzi.push(m[0]);
      continue;
    }
    if (!chiude) {
      if (profondita === 0) inizio = m.index;
      profondita++;
    } else if (--profondita === 0) {
      pezzi.push(html.slice(inizio, m.index + m[0].length));
    }
  }
  return pezzi;
}

class Nodo {
  constructor(html) {
    this.html = html;
    this.parentNode = null;
    this.style = {};
    const slot = /^<[^>]*\bdata-slot="([^"]*)"/.exec(html);
    this.dataset = slot ? { slot: slot[1] } : {};
    const self = this;
    this.classList = {
      contains: (c) => self.classi().includes(c),
      toggle(c, si) {
        const ora = self.classi().filter((x) => x !== c);
        if (si ?? !self.classi().includes(c)) ora.push(c);
        self.html = self.html.replace(/^(<[^>]*?\bclass=")[^"]*"/, `$1${ora.join(' ')}"`);
      },
    };
  }

  classi() {
    const m = /^<[^>]*?\bclass="([^"]*)"/.exec(this.html);
    return m ? m[1].split(' ').filter(Boolean) : [];
  }

  get className() {
    return this.classi().join(' ');
  }

  set className(v) {
    this.html = this.html.replace(/^(<[^>]*?\bclass=")[^"]*"/, `$1${v}"`);
  }

  get nextSibling() {
    const fratelli = this.parentNode?.figli ?? [];
    return fratelli[fratelli.indexOf(this) + 1] ?? null;
  }

  remove() {
    if (!this.parentNode) return;
    const fratelli = this.parentNode.figli;
    fratelli.splice(fratelli.indexOf(this), 1);
    this.parentNode = null;
  }

  // A row's insides are not modelled.
  querySelectorAll() {
    return [];
  }

  matches(sel) {
    if (sel.includes('spazio-righe')) return this.classi().includes('spazio-righe');
    if (sel.startsWith('.row')) return this.classi().includes('row') && (!sel.includes('[data-slot]') || 'slot' in this.dataset);
    return false;
  }
}

// A list element (`listaQvr`, `listaLoc`) with a viewport of `alta` px; a
// hidden one is 0 px wide.
export class ListaFinta {
  constructor(alta = 600, larga = 400) {
    this.figli = [];
    this.clientHeight = alta;
    this.clientWidth = larga;
    this.scrollTop = 0;
    this.ascolta = {};
  }

  set innerHTML(html) {
    for (const n of this.figli) n.parentNode = null;
    this.figli = spezza(html).map((h) => new Nodo(h));
    for (const n of this.figli) n.parentNode = this;
  }

  get innerHTML() {
    return this.figli.map((n) => n.html).join('');
  }

  insertBefore(n, prima) {
    n.remove();
    const i = prima ? this.figli.indexOf(prima) : this.figli.length;
    this.figli.splice(i, 0, n);
    n.parentNode = this;
    return n;
  }

  querySelectorAll(sel) {
    return this.figli.filter((n) => n.matches(sel.replace(':scope > ', '')));
  }

  querySelector(sel) {
    return this.querySelectorAll(sel)[0] ?? null;
  }

  addEventListener(tipo, f) {
    this.ascolta[tipo] = f;
  }

  // The page hides a list, or its pane, with the hidden attribute, which
  // leaves it no width: here a list of no width is a hidden one.
  closest(sel) {
    return sel === '[hidden]' && this.clientWidth <= 0 ? this : null;
  }

  // Scrolls as the user would: the position, then the scroll event.
  scorri(y) {
    this.scrollTop = y;
    this.ascolta.scroll?.();
  }
}

export function template() {
  return {
    content: { children: [] },
    set innerHTML(html) {
      this.content.children = spezza(html).map((h) => new Nodo(h));
    },
  };
}
