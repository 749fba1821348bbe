// Test-only stand-in for the shell, never served by the program: answers the
// page's start-up commands from fixture data so that its states can be looked
// at in an ordinary browser. The state shown is chosen with ?stato=...
'use strict';
(() => {
  const NOMI = ['Warm Pad', 'Glass Keys', 'Sub Bass', 'Brass Stab', 'Night Drone', 'Pluck Box', 'Choir Air',
    'Lead Saw', 'Bell Tree', 'Organ 1'];
  const TAGS = [['type.pad', 'attr.soft'], ['type.ep'], ['type.bass', 'attr.dark'], ['type.brass'],
    ['attr.drone', 'attr.dark', 'attr.atmospheric'], ['type.pluck'], ['type.vox', 'attr.atmospheric'],
    ['type.lead', 'attr.aggressive'], ['type.bells', 'attr.bright'], ['type.organ']];
  const VOICING = ['Single', 'Dual', 'Split', 'Morph', null];
  const TASSONOMIA = ('type.pad Pad;type.synth PolySynth;type.ep E.Piano;type.lead Lead;type.brass Brass;'
    + 'type.string Strings;type.pluck Plucked;type.guitar Guitar;type.woodw Wind;type.world World;type.organ Organ;'
    + 'type.fx SoundFX;type.bass Bass;type.bells Bells;type.vox Vox;type.accordion Accordion;attr.arp Arpeggio;'
    + 'attr.cine Cinematic;attr.dst Distorted;attr.drone Drone;attr.generative Generative;attr.soundscape Texture;'
    + 'attr.soft Soft;attr.aggressive Harsh;attr.bright Bright;attr.dark Dark;attr.atmospheric Ambient;'
    + 'attr.complex Complex;type.sequence Sequence;type.modular Modular')
    .split(';').map((x, bit) => {
      const [id, etichetta] = x.split(' ');
      return { bit, id, etichetta, tipo: id.startsWith('type.') ? 'type' : 'attr' };
    });
  const bitDi = (ids) => ids.map((id) => TASSONOMIA.find((t) => t.id === id).bit).sort((a, b) => a - b);

  function riga(slot, piu = {}) {
    const vuoto = slot % 9 === 4;
    const tags = vuoto ? [] : TAGS[slot % 10];
    const r = {
      slot, etichetta: 'P' + String(slot).padStart(3, '0'), nome: vuoto ? '' : NOMI[slot % 10] + (slot > 9 ? ' ' + slot : ''),
      voicing: vuoto ? 'Single' : VOICING[slot % 5], arp: slot % 7 === 3 ? null : [slot % 3 === 0, slot % 4 === 0],
      tags, bit: bitDi(tags), vuoto, contatore: '0000001A', impronta: '0123456789ab', stato: 'identico',
      nome_dopo: null, tags_dopo: null, voicing_dopo: null, arp_dopo: null, ...piu,
    };
    if (r.tags_dopo) r.bit = bitDi(r.tags_dopo);
    return r;
  }
  const righe = Array.from({ length: 500 }, (_, i) => riga(i));
  righe[2] = riga(2, { nome_dopo: 'Deep Sub', stato: 'nome' });
  righe[3] = riga(3, { tags_dopo: ['type.brass', 'attr.bright'], stato: 'tag' });
  righe[4] = riga(4, { nome_dopo: 'Fresh Import', tags_dopo: ['type.synth'], stato: 'nuovo', voicing_dopo: 'Dual', arp_dopo: [true, false] });
  righe[6] = riga(6, { nome_dopo: 'Choir Air', stato: 'suono', voicing_dopo: 'Morph', arp_dopo: [false, false] });
  righe[8] = riga(8, { tags: ['type.pad', 'type.synth', 'type.lead', 'attr.arp', 'attr.cine', 'attr.dst', 'attr.drone',
    'attr.soft', 'attr.bright', 'attr.dark', 'attr.complex', 'type.sequence'] });
  const locali = [1, 12, 45, 1000, 1001].map((k) => riga(k, { nome: 'File ' + k }));

  const stato = new URLSearchParams(location.search).get('stato') || 'vuoto';
  const limiti = {
    versione: '1.0.0', posizioni: 500, massimo: '499', massimo_fisico: '499', secondi_lettura: 20.5,
    tetto_selezione: 300, firmware_minimo: '1.2.0', gestore_file: 'Explorer', menu_prende_i_tasti: false,
  };
  const risposte = {
    limiti: () => limiti,
    tassonomia: () => TASSONOMIA,
    bilancio: () => (stato === 'vuoto' ? Promise.reject('read the instrument first') : {
      identici: 495, da_scrivere: 5, sostituzioni: 2, solo_metadati: 2, secondi: 0.775, coperti: [],
      undo: 'tag 003 Brass Stab', rifai: null,
    }),
    aggiorna_undo: () => null,
    imposta_tag: (a) => {
      const r = righe[a.slot];
      const bit = new Set(r.bit);
      if (a.acceso) bit.add(a.bit); else bit.delete(a.bit);
      r.bit = [...bit].sort((x, y) => x - y);
      r.tags_dopo = r.bit.map((b) => TASSONOMIA[b].id);
      r.stato = 'tag';
      return righe;
    },
    sposta: () => Promise.reject('slot 000 is the Default State and does not move'),
  };
  window.__SHELL__ = {
    core: {
      invoke(cmd, args) {
        const f = risposte[cmd];
        if (!f) return Promise.reject(`unknown command ${cmd}`);
        try { return Promise.resolve(f(args)); } catch (e) { return Promise.reject(String(e)); }
      },
    },
    event: { listen() {} },
  };

  // Once the page has started, put it into the state asked for, through the
  // very modules the page runs on.
  window.addEventListener('load', () => setTimeout(async () => {
    if (stato === 'vuoto') return;
    const { stato: pagina } = await import('./moduli/stato.js');
    const { aggiorna, disegna } = await import('./moduli/disegno.js');
    const { apriTag, apriSposta, valutaSposta, esito, conferma, lavoro } = await import('./moduli/fogli.js');
    pagina.righeLoc = locali;
    pagina.LOC_CARTELLE = [{ nome: 'Exports', percorso: '/w/Exports', quanti: 12 }, { nome: 'Packs', percorso: '/w/Packs', quanti: 1 }];
    pagina.righeQvr = righe;
    pagina.slotStrumento = 5;
    pagina.selezione = new Set([1]);
    if (stato === 'filtri') {
      pagina.FILTRI.qvr = new Set(['type.pad']);
      document.getElementById('cerca').value = 'pad';
    }
    await aggiorna();
    if (stato === 'tag') apriTag(3);
    if (stato === 'sposta') {
      apriSposta(10);
      document.getElementById('spostaA').value = '14';
      document.querySelector('input[value="inserisci"]').checked = true;
      valutaSposta();
    }
    if (stato === 'esito') esito('Read failed', 'no Quiverel connected\n\nConnect it and try again.');
    if (stato === 'conferma') conferma('Discard all changes?', 'Every pending change goes back to what the instrument holds.', 'Discard all');
    if (stato === 'lavoro') lavoro('Reading', 'Leave the cable in.');
    if (stato === 'vuoto-strumento') {
      pagina.scollegato = true;
      pagina.ultimaLettura = Date.now() - 4 * 60000;
      disegna();
    }
  }, 50));
})();
