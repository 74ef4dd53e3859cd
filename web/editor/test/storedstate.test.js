// The stored Yjs state a page starts from: read back, and only while it shows the stored content.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { getSchema } from '@tiptap/core'
import { prosemirrorJSONToYDoc } from '@tiptap/y-tiptap'
import * as Y from 'yjs'
import { editorExtensions } from '../src/schema.js'
import { decodeState, encodeState, sameJson, stateShowsContent } from '../src/storedstate.js'

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tests', 'fixtures', 'editor')
const load = name => JSON.parse(readFileSync(path.join(fixtures, name), 'utf8'))
const schema = getSchema(editorExtensions({ collaborative: true }))
const sortKeys = value => Array.isArray(value)
  ? value.map(sortKeys)
  : value !== null && typeof value === 'object'
    ? Object.fromEntries(Object.keys(value).sort().map(key => [key, sortKeys(value[key])]))
    : value
const stateOf = json => Y.encodeStateAsUpdate(prosemirrorJSONToYDoc(schema, json, 'default'))

test('a state encoded as text reads back to the same bytes', () => {
  const doc = prosemirrorJSONToYDoc(schema, load('blocks.json'), 'default')
  assert.deepEqual(decodeState(encodeState(doc)), Y.encodeStateAsUpdate(doc))
  for (const text of [undefined, null, 7, '', 'not base64!', 'AA\nAA']) assert.equal(decodeState(text), null)
})

for (const name of ['formatting.json', 'taskcards.json', 'blocks.json']) {
  test(`${name}: the state shows the stored content, and not a content changed since`, () => {
    const json = load(name)
    const state = stateOf(json)
    assert.equal(stateShowsContent(state, json, schema, 'default'), true)
    // Stored as the native side keeps it (keys in alphabetical order) it still fits.
    assert.equal(stateShowsContent(state, sortKeys(json), schema, 'default'), true)
    const changed = structuredClone(json)
    changed.content.push({ type: 'paragraph', attrs: { textAlign: null }, content: [{ type: 'text', text: 'later' }] })
    assert.equal(stateShowsContent(state, changed, schema, 'default'), false)
  })
}

test('a card checked in the task list since makes the state stale', () => {
  const json = load('taskcards.json')
  const state = stateOf(json)
  const toggled = JSON.parse(JSON.stringify(json).replace('"checked":false', '"checked":true'))
  assert.notDeepEqual(toggled, json)
  assert.equal(stateShowsContent(state, toggled, schema, 'default'), false)
})

test('an empty history shows the empty document; no content contradicts any state', () => {
  const empty = Y.encodeStateAsUpdate(new Y.Doc())
  const emptyDoc = schema.topNodeType.createAndFill().toJSON()
  assert.equal(stateShowsContent(empty, emptyDoc, schema, 'default'), true)
  assert.equal(stateShowsContent(empty, { type: 'doc' }, schema, 'default'), true)
  assert.equal(stateShowsContent(empty, load('blocks.json'), schema, 'default'), false)
  assert.equal(stateShowsContent(stateOf(load('blocks.json')), null, schema, 'default'), true)
})

test('bytes that are no Yjs update are refused', () => {
  assert.equal(stateShowsContent(new Uint8Array([255, 255, 255]), null, schema, 'default'), false)
})

test('sameJson compares values, not key order', () => {
  assert.equal(sameJson({ a: 1, b: [1, { c: null }] }, { b: [1, { c: null }], a: 1 }), true)
  assert.equal(sameJson({ a: 1 }, { a: 1, b: null }), false)
  assert.equal(sameJson([1, 2], [2, 1]), false)
  assert.equal(sameJson({ a: '1' }, { a: 1 }), false)
})
