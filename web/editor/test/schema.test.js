// Editor JSON <-> schema round trips on the fixtures shared with the native task extractor.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { getSchema } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { prosemirrorJSONToYDoc, yDocToProsemirrorJSON } from '@tiptap/y-tiptap'
import * as Y from 'yjs'
import { editorExtensions } from '../src/schema.js'

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tests', 'fixtures', 'editor')
// Documents as the editor writes them; other files in the folder are the extractor's own
// malformed cases, which the schema rightly rejects.
const names = ['formatting.json', 'taskcards.json', 'blocks.json']
const load = name => JSON.parse(readFileSync(path.join(fixtures, name), 'utf8'))
const plain = value => JSON.parse(JSON.stringify(value))
const schema = getSchema(editorExtensions())

for (const name of names) {
  test(`${name}: JSON -> document -> JSON is unchanged`, () => {
    const json = load(name)
    const doc = Node.fromJSON(schema, json)
    doc.check()
    assert.deepEqual(plain(doc.toJSON()), json)
  })

  test(`${name}: a room seeded with the JSON gives the same JSON back`, () => {
    const json = load(name)
    const ydoc = prosemirrorJSONToYDoc(schema, json, 'default')
    const copy = new Y.Doc()
    Y.applyUpdate(copy, Y.encodeStateAsUpdate(ydoc))
    const back = yDocToProsemirrorJSON(copy, 'default')
    assert.deepEqual(plain(Node.fromJSON(schema, back).toJSON()), json)
  })
}

test('the collaborative schema equals the local one', () => {
  const collaborative = getSchema(editorExtensions({ collaborative: true }))
  assert.deepEqual(Object.keys(collaborative.nodes), Object.keys(schema.nodes))
  assert.deepEqual(Object.keys(collaborative.marks), Object.keys(schema.marks))
})

test('task cards hold a title and a description and the attributes checked and taskId', () => {
  const card = schema.nodes.taskCard
  assert.deepEqual(Object.keys(card.spec.attrs ?? card.attrs).sort(), ['checked', 'taskId'])
  const json = card.createAndFill().toJSON()
  assert.deepEqual(plain(json), {
    type: 'taskCard',
    attrs: { checked: false, taskId: null },
    content: [{ type: 'taskCardTitle' }, { type: 'taskCardDescription' }]
  })
})

test('content with an unknown node is rejected, not silently emptied', () => {
  const json = { type: 'doc', content: [{ type: 'mysteryBlock', content: [] }] }
  assert.throws(() => Node.fromJSON(schema, json))
})
