// Bundles the editor page for the Chromium of Qt WebEngine 6.4 (Chromium 102).
// Usage: node build.mjs [--outdir <dir>]   (default: dist/Editor)
import { build } from 'esbuild'
import { mkdir, readFile, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const here = path.dirname(fileURLToPath(import.meta.url))
const args = process.argv.slice(2)
const at = args.indexOf('--outdir')
const outdir = path.resolve(at >= 0 && args[at + 1] ? args[at + 1] : path.join(here, 'dist', 'Editor'))

await mkdir(outdir, { recursive: true })
await build({
  entryPoints: { editor: path.join(here, 'src', 'page.js') },
  bundle: true,
  format: 'iife',
  target: 'chrome102',
  minify: true,
  legalComments: 'none',
  outdir,
  logLevel: 'warning'
})
// Both pages run the same bundle; the file names are the ones the native side looks up.
const html = await readFile(path.join(here, 'src', 'page.html'), 'utf8')
for (const name of ['index-collab.html', 'index.html']) {
  await writeFile(path.join(outdir, name), html)
}
