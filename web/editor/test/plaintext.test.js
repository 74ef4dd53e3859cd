// The plain text the page reports for a document, on the fixtures whose texts the native side
// derives for documents no editor shows (tests/fixtures/editor/plaintext.json).
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { Editor } from '@tiptap/core'
import { editorExtensions } from '../src/schema.js'

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tests', 'fixtures', 'editor')
const texts = JSON.parse(readFileSync(path.join(fixtures, 'plaintext.json'), 'utf8'))

for (const [name, text] of Object.entries(texts)) {
  test(`${name}: the editor's text is the one the native side derives`, () => {
    const content = JSON.parse(readFileSync(path.join(fixtures, name), 'utf8'))
    const editor = new Editor({ extensions: editorExtensions(), content, element: null })
    try {
      assert.equal(editor.getText(), text)
    } finally {
      editor.destroy()
    }
  })
}
