// The maker's services for the end-to-end suite: a loopback HTTPS server
// with a throwaway certificate authority made here with the openssl tool
// (the test build of the program trusts it through QL_PROVA_CA), serving
// fixed answers by path, and the files those services publish: firmware
// images, packs of Programs, catalogues.
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

function certificati(dir) {
  const p = (n) => path.join(dir, n);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const openssl = (args) => execFileSync('openssl', args, { stdio: 'ignore' });
  openssl(['req', '-x509', ...ec, '-keyout', p('ca.key'), '-out', p('ca.pem'), '-days', '2',
    '-subj', '/CN=Quiverel test authority', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  openssl(['req', ...ec, '-keyout', p('server.key'), '-out', p('server.csr'), '-subj', '/CN=localhost']);
  fs.writeFileSync(p('server.ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n'
    + 'keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n');
  openssl(['x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'),
    '-CAcreateserial', '-out', p('server.pem'), '-days', '2', '-extfile', p('server.ext')]);
}

// Answers {url(path), ca, servi(path, body | {status, body}), rotta(path),
// richieste, ferma()}; `rotta` gives what a path serves now, to serve again.
export async function avviaServizi(cartella) {
  fs.mkdirSync(cartella, { recursive: true });
  certificati(cartella);
  const rotte = new Map();
  const richieste = [];
  const server = https.createServer({
    key: fs.readFileSync(path.join(cartella, 'server.key')),
    cert: fs.readFileSync(path.join(cartella, 'server.pem')),
  }, (req, res) => {
    const via = new URL(req.url, 'https://127.0.0.1').pathname;
    richieste.push(via);
    const r = rotte.get(via) ?? { status: 404, body: 'not here' };
    // An upload is read to its end first: an answer that closes the
    // connection under it would fail the sender's write.
    req.resume();
    req.on('end', () => {
      res.writeHead(r.status, { 'Content-Length': Buffer.byteLength(r.body), Connection: 'close' });
      res.end(r.body);
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const porta = server.address().port;
  return {
    url: (via) => `https://127.0.0.1:${porta}${via}`,
    ca: path.join(cartella, 'ca.pem'),
    servi(via, r) {
      rotte.set(via, Buffer.isBuffer(r) || typeof r === 'string' ? { status: 200, body: r } : r);
    },
    rotta: (via) => rotte.get(via),
    richieste,
    ferma: () => new Promise((ok) => { server.closeAllConnections(); server.close(ok); }),
  };
}

export const sha256 = (b) => crypto.createHash('sha256').update(b).digest('hex');

// An update file of write records (command 1, address, length, data).
export function immagineFirmware(record) {
  const parti = [];
  for (const [indirizzo, lunghezza] of record) {
    const testa = Buffer.alloc(9);
    testa.writeUInt8(1, 0);
    testa.writeUInt32LE(indirizzo, 1);
    testa.writeUInt32LE(lunghezza, 5);
    parti.push(testa, Buffer.from(Array.from({ length: lunghezza }, (_, i) => ((indirizzo >> 8) + i * 7) & 0xff)));
  }
  return Buffer.concat(parti);
}

// The catalogue entry of an image served at `url`.
export function voceFirmware(versione, immagine, url, extra = {}) {
  let blocchi = 0;
  let record = 0;
  for (let o = 0; o < immagine.length;) {
    const lunghezza = immagine.readUInt32LE(o + 5);
    blocchi += Math.ceil(lunghezza / 32);
    record += 1;
    o += 9 + lunghezza;
  }
  return {
    versione, file: `quiverel-${versione}.bin`, url, sha256: sha256(immagine), byte: immagine.length,
    record, blocchi, secondi_stimati: blocchi * 0.0053, note: '', ...extra,
  };
}

// A Program as the instrument keeps it: 1,276 bytes, the save counter at
// both ends, the format marker, the name at 1246.
export function programma(n, nome) {
  const b = Buffer.alloc(1276);
  b.writeUInt32LE(n, 0);
  b.writeUInt32LE(0xE77ECA55, 4);
  for (let i = 8; i < 1246; i++) b[i] = (n * 31 + i) & 0x7f;
  b.writeUInt8(0, 152);
  b.write(nome.slice(0, 16), 1246, 'latin1');
  b.writeUInt32LE(n, 1272);
  return b;
}
