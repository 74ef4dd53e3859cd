// The Yjs state stored with a document. A page with a collaboration host starts from it at once,
// also offline, when it still shows the stored content: it is the room's own history, so the two
// merge without duplicating text when the room answers.
import * as Y from 'yjs'
import { fromBase64, toBase64 } from 'lib0/buffer'
import { yXmlFragmentToProseMirrorRootNode } from '@tiptap/y-tiptap'

// A stored history with updates appended (what the native side keeps of a page's "yjsUpdate" posts)
// starts with this mark, which no single update starts with, then each update after its length
// (4 bytes, little-endian).
const HISTORY_MARK = [0xff, 0xff, 0xff, 0xff, 0x0f, 0x59, 0x48, 0x31]

// Base64 text to the update's bytes (a history with updates appended: the updates merged); null when
// there is none or it is not base64.
export function decodeState (text) {
  if (typeof text !== 'string' || text === '' || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null
  try {
    return historyUpdate(fromBase64(text))
  } catch (_) {
    return null
  }
}

// The stored history as one update: as it is, or its framed updates merged; null when its frames
// do not add up.
export function historyUpdate (bytes) {
  if (bytes.length < HISTORY_MARK.length || HISTORY_MARK.some((b, i) => bytes[i] !== b)) return bytes
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  const updates = []
  let at = HISTORY_MARK.length
  while (at < bytes.length) {
    if (at + 4 > bytes.length) return null
    const length = view.getUint32(at, true)
    at += 4
    if (at + length > bytes.length) return null
    updates.push(bytes.subarray(at, at + length))
    at += length
  }
  if (updates.length === 0) return null
  return updates.length === 1 ? updates[0] : Y.mergeUpdates(updates)
}

// Updates appended since the history was posted whole this large a share of its size or more: the
// next post carries it whole again, and the stored history starts afresh from it.
export const HISTORY_SHARE = 0.25

// What a page with a collaboration host posts of its Yjs history with its content. A short document's
// post carries it whole ("yjsState"); a long one's only in its first post, then the updates since the
// post before ("yjsUpdate"), which the native side appends to the stored history: encoding the whole
// history costs what the document holds, on every post.
export class PostedHistory {
  constructor (ydoc) {
    this.ydoc = ydoc
    // The size of the history last posted whole, while updates go after it; null: the next post is whole.
    this.wholeSize = null
    this.appended = 0
    this.updates = []
    ydoc.on('update', update => { if (this.wholeSize !== null) this.updates.push(update) })
  }

  // The fields of the next post: { yjsState }, { yjsUpdate }, or none when nothing changed since.
  next (large) {
    let fields = {}
    if (!large || this.wholeSize === null || this.appended >= this.wholeSize * HISTORY_SHARE) {
      const state = Y.encodeStateAsUpdate(this.ydoc)
      fields = { yjsState: toBase64(state) }
      this.wholeSize = large ? state.length : null
      this.appended = 0
    } else if (this.updates.length > 0) {
      const update = this.updates.length === 1 ? this.updates[0] : Y.mergeUpdates(this.updates)
      fields = { yjsUpdate: toBase64(update) }
      this.appended += update.length
    }
    this.updates = []
    return fields
  }

  // The native side lost track of the posts: the next one carries the history whole.
  reset () {
    this.wholeSize = null
    this.updates = []
  }
}

export function encodeState (ydoc) {
  return toBase64(Y.encodeStateAsUpdate(ydoc))
}

export function sameJson (a, b) {
  if (a === b) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  if (Array.isArray(a)) return a.length === b.length && a.every((item, i) => sameJson(item, b[i]))
  const keys = Object.keys(a)
  return keys.length === Object.keys(b).length &&
    keys.every(key => Object.prototype.hasOwnProperty.call(b, key) && sameJson(a[key], b[key]))
}

// The stored state as a document of its own, or null when it cannot be read.
export function readState (state) {
  const doc = new Y.Doc()
  try {
    Y.applyUpdate(doc, state)
    return doc
  } catch (_) {
    doc.destroy()
    return null
  }
}

// Whether the state shows the stored content (absent content: nothing contradicts it). Content
// written since by the native side (a task toggled in the task list, a restored backup) makes the
// state stale, and the page then does without it.
export function stateShowsContent (state, content, schema, fragmentName) {
  const doc = readState(state)
  if (doc === null) return false
  try {
    if (content === null) return true
    const root = yXmlFragmentToProseMirrorRootNode(doc.getXmlFragment(fragmentName), schema)
    // An empty history shows the editor's empty document.
    const shown = root.childCount === 0 ? [root.toJSON(), schema.topNodeType.createAndFill().toJSON()] : [root.toJSON()]
    return shown.some(json => sameJson(json, content))
  } catch (_) {
    return false
  } finally {
    doc.destroy()
  }
}

// JSON text that storedJsonText puts in as it is (the parts of a document worked out before).
export class RawJson {
  constructor (text) { this.text = text }
}

// The editor JSON as the native side writes it when it reads the JSON as an object: compact, with the
// keys of each object in order. A large document's JSON goes to it as this text, stored as it is.
export function storedJsonText (value) {
  if (value instanceof RawJson) return value.text
  if (Array.isArray(value)) return '[' + value.map(storedJsonText).join(',') + ']'
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value).filter(key => value[key] !== undefined && typeof value[key] !== 'function').sort()
    return '{' + keys.map(key => JSON.stringify(key) + ':' + storedJsonText(value[key])).join(',') + '}'
  }
  const text = JSON.stringify(value)
  return text === undefined ? 'null' : text
}
