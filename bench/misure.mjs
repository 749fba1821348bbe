// What the page benchmarks share in reporting their figures: the median of
// a run's times, a time as printed, and how WebKit rasterises on this
// machine, which weighs on every painted frame.
import fs from 'node:fs';

export const mediana = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

export const ms = (x) => x.toFixed(1);

// The program picks the CPU when the machine has no GPU render node and
// the environment does not say.
export function raster() {
  const scelta = process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING;
  if (scelta !== undefined) return `WEBKIT_SKIA_ENABLE_CPU_RENDERING=${scelta}`;
  let nodi = [];
  try {
    nodi = fs.readdirSync('/dev/dri').filter((n) => n.startsWith('renderD'));
  } catch {
    // no DRM devices at all
  }
  return nodi.length > 0 ? 'gpu' : 'cpu (no GPU render node)';
}
