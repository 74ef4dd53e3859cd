// The Yjs state stored with a document. A page with a collaboration host starts from it at once,
// also offline, when it still shows the stored content: it is the room's own history, so the two
// merge without duplicating text when the room answers.
import * as Y from 'yjs'
import { fromBase64, toBase64 } from 'lib0/buffer'
import { yXmlFragmentToProseMirrorRootNode } from '@tiptap/y-tiptap'

// Base64 text to the update's bytes; null when there is none or it is not base64.
export function decodeState (text) {
  if (typeof text !== 'string' || text === '' || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null
  try {
    return fromBase64(text)
  } catch (_) {
    return null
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
