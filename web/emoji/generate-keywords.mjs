// Writes the icon picker's emoji keyword resource: one JSON object whose member names are the
// catalogue's emojis written exactly as the catalogue writes them, each with its keywords.
// Usage: node generate-keywords.mjs <emoji catalogue .json> <output .json>
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const [cataloguePath, outputPath] = process.argv.slice(2);
if (!cataloguePath || !outputPath) {
  console.error('usage: node generate-keywords.mjs <catalogue.json> <output.json>');
  process.exit(2);
}

const library = require('emojilib/dist/emoji-en-US.json');
// The library writes some emojis with and some without the variation selector U+FE0F; the
// catalogue has its own habit, so both sides are compared without it.
const bare = (text) => text.replaceAll('\uFE0F', '');
const byBare = new Map();
for (const [emoji, words] of Object.entries(library)) {
  if (!byBare.has(bare(emoji))) byBare.set(bare(emoji), words);
}

const catalogue = JSON.parse(readFileSync(cataloguePath, 'utf8'));
const table = {};
const missing = [];
for (const category of catalogue) {
  for (const emoji of category.emojis.split(' ')) {
    if (emoji in table) continue;
    const words = library[emoji] ?? byBare.get(bare(emoji));
    if (!words) {
      missing.push(emoji);
      continue;
    }
    // Slugs such as "grinning_face" are searched as the words they stand for.
    table[emoji] = [...new Set(words.map((word) => word.replaceAll('_', ' ')))];
  }
}
if (missing.length > 0) {
  console.error(`emoji keywords: no keywords for ${missing.join(' ')}`);
  process.exit(1);
}

mkdirSync(dirname(outputPath), { recursive: true });
writeFileSync(outputPath, JSON.stringify(table) + '\n');
