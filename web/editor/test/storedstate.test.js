// The stored Yjs state a page starts from: read back, and only while it shows the stored content.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { getSchema } from '@tiptap/core'
import { prosemirrorJSONToYDoc, yXmlFragmentToProseMirrorRootNode } from '@tiptap/y-tiptap'
import * as Y from 'yjs'
import { editorExtensions } from '../src/schema.js'
import { fromBase64, toBase64 } from 'lib0/buffer'
import {
  HISTORY_SHARE, PostedHistory, decodeState, encodeState, historyUpdate, sameJson, stateShowsContent
} from '../src/storedstate.js'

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

const MARK = [0xff, 0xff, 0xff, 0xff, 0x0f, 0x59, 0x48, 0x31]
// A history with updates appended, framed as the native side keeps it (model::yjshistory).
function framedHistory (updates) {
  const length = MARK.length + updates.reduce((sum, u) => sum + 4 + u.length, 0)
  const bytes = new Uint8Array(length)
  const view = new DataView(bytes.buffer)
  bytes.set(MARK, 0)
  let at = MARK.length
  for (const update of updates) {
    view.setUint32(at, update.length, true)
    bytes.set(update, at + 4)
    at += 4 + update.length
  }
  return bytes
}

// The first text of the document, typed into at its end as a page's edit would be.
function typeInto (doc, text) {
  const find = type => {
    for (const child of type.toArray()) {
      if (child instanceof Y.XmlText) return child
      if (child instanceof Y.XmlElement) {
        const found = find(child)
        if (found) return found
      }
    }
    return null
  }
  const target = find(doc.getXmlFragment('default'))
  target.insert(target.length, text)
}
const contentOf = doc => yXmlFragmentToProseMirrorRootNode(doc.getXmlFragment('default'), schema).toJSON()
// What the native side stores of the posts: the history posted whole, with the updates posted since.
function storeOf (posts) {
  let stored = null
  for (const post of posts) {
    if (post.yjsState) stored = [fromBase64(post.yjsState)]
    else if (post.yjsUpdate && stored) stored.push(fromBase64(post.yjsUpdate))
  }
  return stored.length === 1 ? toBase64(stored[0]) : toBase64(framedHistory(stored))
}

test('a long document posts its history whole once, then the updates since, which appended to it give the page\'s history', () => {
  const doc = prosemirrorJSONToYDoc(schema, load('blocks.json'), 'default')
  const history = new PostedHistory(doc)
  const posts = [history.next(true)]
  assert.ok(posts[0].yjsState && !posts[0].yjsUpdate)
  typeInto(doc, 'a')
  typeInto(doc, 'b')
  posts.push(history.next(true))
  assert.ok(posts[1].yjsUpdate && !posts[1].yjsState)
  assert.ok(fromBase64(posts[1].yjsUpdate).length < fromBase64(posts[0].yjsState).length / 10)
  // Nothing changed: nothing of the history goes.
  assert.deepEqual(history.next(true), {})
  typeInto(doc, 'c')
  posts.push(history.next(true))
  const stored = decodeState(storeOf(posts))
  assert.equal(stateShowsContent(stored, contentOf(doc), schema, 'default'), true)
  const restored = new Y.Doc()
  Y.applyUpdate(restored, stored)
  assert.deepEqual(contentOf(restored), contentOf(doc))
  // Without the update in the middle the history does not show the content: the page then waits for the room.
  const gap = decodeState(toBase64(framedHistory([fromBase64(posts[0].yjsState), fromBase64(posts[2].yjsUpdate)])))
  assert.equal(stateShowsContent(gap, contentOf(doc), schema, 'default'), false)
})

test('the history goes whole again in a short document, after a reset, and once the updates reach a share of it', () => {
  const doc = prosemirrorJSONToYDoc(schema, load('formatting.json'), 'default')
  const history = new PostedHistory(doc)
  const whole = fromBase64(history.next(true).yjsState).length
  typeInto(doc, 'x')
  assert.ok(history.next(false).yjsState)
  typeInto(doc, 'x')
  assert.ok(history.next(true).yjsState)
  typeInto(doc, 'x')
  assert.ok(history.next(true).yjsUpdate)
  history.reset()
  typeInto(doc, 'x')
  assert.ok(history.next(true).yjsState)
  typeInto(doc, 'y'.repeat(Math.ceil(whole * HISTORY_SHARE) + 16))
  assert.ok(history.next(true).yjsUpdate)
  typeInto(doc, 'z')
  const again = history.next(true)
  assert.ok(again.yjsState && !again.yjsUpdate)
  assert.deepEqual(decodeState(again.yjsState), Y.encodeStateAsUpdate(doc))
})

test('a stored history whose frames do not add up is none; one update framed alone is that update', () => {
  const update = Y.encodeStateAsUpdate(prosemirrorJSONToYDoc(schema, load('formatting.json'), 'default'))
  // As the native side frames them: a mark, then each update after its length (little-endian).
  assert.deepEqual([...framedHistory([new Uint8Array([7, 8]), new Uint8Array([9])])],
    [0xff, 0xff, 0xff, 0xff, 0x0f, 0x59, 0x48, 0x31, 2, 0, 0, 0, 7, 8, 1, 0, 0, 0, 9])
  const framed = framedHistory([update])
  assert.deepEqual(historyUpdate(framed), update)
  for (const bytes of [framed.subarray(0, framed.length - 1), framed.subarray(0, 10), framed.subarray(0, 8)]) {
    assert.equal(historyUpdate(bytes), null)
    assert.equal(decodeState(toBase64(bytes)), null)
  }
})
