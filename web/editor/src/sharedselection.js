// The selection as positions in the shared document, as the collaboration binding takes it on every
// editor transaction (its undo history) and at the start of every shared transaction: the binding walks
// the document's top-level elements from the first up to the selection, on each key. This finds the
// top-level element at once, from a list of them kept until the top level changes, and walks inside it
// as the binding does, so the positions are the binding's own. Where the binding's record of the
// document does not match the state asked about, the binding's own walk answers.
import { Node } from '@tiptap/pm/model'
import { getRelativeSelection, yUndoPluginKey } from '@tiptap/y-tiptap'
import * as Y from 'yjs'

function typeOf (item) {
  if (!item || !(item.content instanceof Y.ContentType)) return null
  return item.content.type
}

function relativeTo (type, item) {
  return type._item === null
    ? new Y.RelativePosition(null, Y.findRootTypeKey(type), item.id)
    : new Y.RelativePosition(Y.createID(type._item.id.client, type._item.id.clock), null, item.id)
}

function unexpected () {
  return new Error('Unexpected shared document structure')
}

// The binding's walk from the top-level element n, pos counted from n's start, within type.
function walkFrom (n, pos, type, mapping) {
  while (n !== null && type !== n) {
    if (n instanceof Y.XmlText) {
      if (n._length >= pos) return Y.createRelativePositionFromTypeIndex(n, pos, -1)
      pos -= n._length
      if (n._item !== null && n._item.next !== null) {
        n = typeOf(n._item.next)
      } else {
        do {
          n = n._item.parent
          pos -= 1
        } while (n !== type && n !== null && n._item !== null && n._item.next === null)
        if (n !== null && n !== type) n = n._item === null ? null : typeOf(n._item.next)
      }
    } else {
      const mapped = mapping.get(n)
      const size = mapped instanceof Node ? mapped.nodeSize : 0
      if (n._first !== null && pos < size) {
        n = typeOf(n._first)
        pos -= 1
      } else {
        if (pos === 1 && n._length === 0 && size > 1) {
          return new Y.RelativePosition(n._item === null ? null : n._item.id, n._item === null ? Y.findRootTypeKey(n) : null, null)
        }
        pos -= size
        if (n._item !== null && n._item.next !== null) {
          n = typeOf(n._item.next)
        } else {
          if (pos === 0) {
            n = n._item === null ? n : n._item.parent
            if (n === null) throw unexpected()
            return new Y.RelativePosition(n._item === null ? null : n._item.id, n._item === null ? Y.findRootTypeKey(n) : null, null)
          }
          do {
            n = n._item.parent
            if (n === null) throw unexpected()
            pos -= 1
          } while (n !== type && n._item !== null && n._item.next === null)
          if (n !== type) n = n._item === null ? null : typeOf(n._item.next)
        }
      }
    }
    if (n === null) throw unexpected()
    if (pos === 0 && n.constructor !== Y.XmlText && n !== type) {
      const item = n._item
      const parent = item === null ? null : item.parent
      if (item === null || parent === null) throw unexpected()
      return relativeTo(parent, item)
    }
  }
  return Y.createRelativePositionFromTypeIndex(type, type._length, -1)
}

// The top-level elements of a shared fragment, listed again after its top level changed.
const lists = new WeakMap()

export function topLevelElements (fragment) {
  let entry = lists.get(fragment)
  if (!entry) {
    entry = { elements: null }
    fragment.observe(() => { entry.elements = null })
    lists.set(fragment, entry)
  }
  if (entry.elements === null) {
    const elements = []
    for (let item = fragment._start; item !== null; item = item.right) {
      if (!item.deleted && item.countable) elements.push(typeOf(item))
    }
    entry.elements = elements
  }
  return entry.elements
}

// The shared-document position of pos in doc, or undefined where the binding's walk must answer: when its
// record of the document (the fragment's mapped node) differs from doc before pos.
export function relativePosition (binding, doc, pos) {
  const fragment = binding.type
  const mapping = binding.mapping
  if (pos <= 0) return undefined
  const mapped = mapping.get(fragment)
  if (!(mapped instanceof Node)) return undefined
  const elements = topLevelElements(fragment)
  if (elements.length !== mapped.childCount || doc.childCount === 0) return undefined
  // The last top-level block that starts before pos: the walk reaches it with pos counted from its start.
  // The position is resolved as the selection's ends are (and cached with them).
  const $pos = doc.resolve(Math.min(pos, doc.content.size))
  let index = $pos.index(0)
  let offset
  if ($pos.depth > 0) {
    offset = $pos.before(1)
  } else {
    index -= 1
    if (index < 0) return undefined
    offset = $pos.pos - doc.child(index).nodeSize
  }
  if (index < 0 || index >= mapped.childCount) return undefined
  // The binding's record is the document itself once it has taken the state.
  if (doc !== mapped) {
    for (let i = 0; i < index; ++i) if (doc.child(i) !== mapped.child(i)) return undefined
  }
  const element = elements[index]
  if (!(element instanceof Y.XmlElement) || mapping.get(element) !== mapped.child(index)) return undefined
  if (index > 0 && mapping.get(elements[index - 1]) !== mapped.child(index - 1)) return undefined
  return walkFrom(element, pos - offset, fragment, mapping)
}

// What the binding's getRelativeSelection gives, without its walk from the first element.
export function relativeSelection (binding, state) {
  const selection = state.selection
  const anchor = relativePosition(binding, state.doc, selection.anchor)
  const head = relativePosition(binding, state.doc, selection.head)
  if (anchor === undefined || head === undefined) return getRelativeSelection(binding, state)
  const json = selection.toJSON()
  const type = typeof json.type === 'string' ? json.type : 'text'
  return {
    type,
    depth: type === 'nodeRange' && 'depth' in selection && typeof selection.depth === 'number' ? selection.depth : undefined,
    anchor,
    head,
    absAnchor: selection.anchor,
    absHead: selection.head
  }
}

// Bindings whose sync plugin is writing the editor's state into the shared document.
const writingOwnChange = new WeakSet()

// The sync plugin's view writes the editor's state into the shared document on every update of the
// editor; meanwhile its binding is marked.
export function syncPluginMarkingOwnChanges (plugin, syncKey) {
  const makeView = plugin.spec.view
  plugin.spec.view = view => {
    const pluginView = makeView(view)
    const update = pluginView.update
    if (typeof update === 'function') {
      pluginView.update = (...args) => {
        const binding = syncKey.getState(view.state)?.binding
        if (!binding) return update.apply(pluginView, args)
        writingOwnChange.add(binding)
        try {
          return update.apply(pluginView, args)
        } finally {
          writingOwnChange.delete(binding)
        }
      }
    }
    return pluginView
  }
  return plugin
}

// The binding takes the selection at the start of each shared transaction this way. The selection
// serves to put it back after another client's change; a transaction that writes the editor's own
// change (whose changes the binding does not read back) needs none.
export function takeSelectionQuickly (binding) {
  const doc = binding.doc
  doc.off('beforeAllTransactions', binding.beforeAllTransactions)
  binding.beforeAllTransactions = () => {
    if (writingOwnChange.has(binding)) return
    if (binding._invalidContentError === null && binding.beforeTransactionSelection === null && binding.prosemirrorView != null) {
      binding.beforeTransactionSelection = relativeSelection(binding, binding.view.state)
    }
  }
  doc.on('beforeAllTransactions', binding.beforeAllTransactions)
}

// The undo history's plugin keeps the selection before each transaction this way.
export function undoPluginTakingSelectionQuickly (plugin, syncKey) {
  const state = plugin.spec.state
  state.apply = (_, value, oldState, newState) => {
    const binding = syncKey.getState(newState).binding
    const canMapSelection = binding && binding.invalidContentError === null
    return {
      ...value,
      prevSel: canMapSelection ? relativeSelection(binding, oldState) : value.prevSel,
      hasUndoOps: value.undoManager.undoStack.length > 0,
      hasRedoOps: value.undoManager.redoStack.length > 0
    }
  }
  return plugin
}

export { yUndoPluginKey }
