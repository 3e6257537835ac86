// 8-bit greyscale PNG files, as the emulator writes them (libpng natively,
// stored blocks in the WebAssembly build): decoded to their pixels with
// Node's zlib, so two files can be compared picture for picture.
//   node png.mjs same A.png B.png   exit 0 when both hold the same picture
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

export function decodeGreyPng(bytes) {
  const sig = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length < 8 || sig.some((b, i) => bytes[i] !== b)) throw new Error('not a PNG file');
  let width = 0, height = 0;
  const idat = [];
  for (let pos = 8; pos + 8 <= bytes.length;) {
    const len = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const data = bytes.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 0 || data[12] !== 0) throw new Error('not an 8-bit greyscale PNG');
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    pos += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  if (raw.length !== (width + 1) * height) throw new Error('PNG image data of the wrong size');
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; x++) {
      const a = x ? pixels[y * width + x - 1] : 0;
      const b = y ? pixels[(y - 1) * width + x] : 0;
      const c = x && y ? pixels[(y - 1) * width + x - 1] : 0;
      let pred = 0;
      if (filter === 1) pred = a;
      else if (filter === 2) pred = b;
      else if (filter === 3) pred = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`unknown PNG filter ${filter}`);
      pixels[y * width + x] = (raw[y * (width + 1) + 1 + x] + pred) & 255;
    }
  }
  return { width, height, pixels };
}

export function readGreyPng(path) {
  try {
    return decodeGreyPng(readFileSync(path));
  } catch (e) {
    throw new Error(`${path}: ${e.message}`);
  }
}

// "" when both pictures are the same, else where they first differ.
export function pictureDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height)
    return `sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}`;
  let count = 0, first = -1;
  for (let i = 0; i < a.pixels.length; i++) {
    if (a.pixels[i] !== b.pixels[i]) {
      if (first < 0) first = i;
      count++;
    }
  }
  if (!count) return '';
  const x = first % a.width, y = Math.floor(first / a.width);
  return `${count} pixels differ, the first at (${x},${y}): ${a.pixels[first]} and ${b.pixels[first]}`;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [cmd, fileA, fileB] = process.argv.slice(2);
  if (cmd !== 'same' || !fileB) {
    console.error('usage: node png.mjs same A.png B.png');
    process.exit(2);
  }
  try {
    const diff = pictureDifference(readGreyPng(fileA), readGreyPng(fileB));
    if (diff) {
      console.error(`${fileA} and ${fileB}: ${diff}`);
      process.exit(1);
    }
  } catch (e) {
    console.error(e.message);
    process.exit(2);
  }
}
