// Other people's cursors in the page, and this page's selection published to them through the room's
// awareness, as the collaboration binding's cursor plugin does on every update of the editor; the
// selection's shared positions are found from its block (sharedselection.js) rather than by a walk from
// the document's first block on every key.
import { Plugin } from '@tiptap/pm/state'
import { DecorationSet } from '@tiptap/pm/view'
import {
  absolutePositionToRelativePosition, createDecorations, defaultAwarenessStateFilter, defaultCursorBuilder,
  defaultSelectionBuilder, isStructuralTransaction, setMeta, yCursorPluginKey, ySyncPluginKey
} from '@tiptap/y-tiptap'
import * as Y from 'yjs'
import { relativePosition } from './sharedselection.js'

const CURSOR_FIELD = 'cursor'

function mappableSyncState (state) {
  const ystate = ySyncPluginKey.getState(state)
  return ystate && ystate.binding && ystate.binding.invalidContentError === null ? ystate : null
}

function sameSelection (cursor, selection) {
  const same = (a, b) => Y.compareRelativePositions(Y.createRelativePositionFromJSON(a), Y.createRelativePositionFromJSON(b))
  return cursor != null && same(cursor.anchor, selection.anchor) && same(cursor.head, selection.head)
}

// The shared position of pos in the editor's document: from its block where that answers, else by the
// binding's walk.
export function sharedPosition (ystate, doc, pos) {
  const quick = relativePosition(ystate.binding, doc, pos)
  return quick !== undefined ? quick : absolutePositionToRelativePosition(pos, ystate.type, ystate.binding.mapping)
}

function decorations (state, awareness) {
  return createDecorations(state, awareness, defaultAwarenessStateFilter, defaultCursorBuilder, defaultSelectionBuilder)
}

export function collaborationCursorPlugin (awareness) {
  return new Plugin({
    key: yCursorPluginKey,
    state: {
      init: (_, state) => decorations(state, awareness),
      apply (tr, previous, oldState, newState) {
        const ystate = ySyncPluginKey.getState(newState)
        const meta = tr.getMeta(yCursorPluginKey)
        const remote = ystate && ystate.isChangeOrigin
        if (tr.docChanged && !remote && isStructuralTransaction(tr, oldState.doc)) return DecorationSet.empty
        if (remote || (meta && meta.awarenessUpdated)) return decorations(newState, awareness)
        if (tr.docChanged) return previous.map(tr.mapping, tr.doc)
        return previous
      }
    },
    props: {
      decorations: state => yCursorPluginKey.getState(state) ?? DecorationSet.empty
    },
    view: view => {
      const syncType = ySyncPluginKey.getState(view.state)?.type
      const field = syncType && syncType._item === null ? Y.findRootTypeKey(syncType) : undefined
      let publishedCursor = null
      let publishedEntry = null
      // Only other people's states make cursors: a change of this page's own (its caret, on every key)
      // leaves them as they are.
      const awarenessListener = ({ added, updated, removed }) => {
        const own = id => id === awareness.clientID
        if (added.every(own) && updated.every(own) && removed.every(own)) return
        if (!view.isDestroyed) setMeta(view, yCursorPluginKey, { awarenessUpdated: true })
      }
      const publish = (current, selection, focused, cursor) => {
        if (field === undefined || typeof awareness.setLocalState !== 'function') {
          if (cursor !== current[CURSOR_FIELD]) awareness.setLocalStateField(CURSOR_FIELD, cursor)
          return
        }
        publishedEntry = { ...selection, time: Date.now(), focused }
        awareness.setLocalState({
          ...current,
          [CURSOR_FIELD]: cursor,
          lastSelection: { ...current.lastSelection, [field]: publishedEntry }
        })
      }
      const releaseCursor = current => {
        if (publishedCursor === null) return
        const cursor = current[CURSOR_FIELD]
        const ownsCursor = cursor === publishedCursor
        if (field !== undefined && current.lastSelection?.[field] === publishedEntry) {
          publish(current, publishedCursor, false, ownsCursor ? null : cursor)
        } else if (ownsCursor) {
          awareness.setLocalStateField(CURSOR_FIELD, null)
        }
        publishedCursor = null
        publishedEntry = null
      }
      const updateCursorInfo = editorView => {
        const ystate = mappableSyncState(editorView.state)
        const current = awareness.getLocalState()
        if (current === null) return
        if (!ystate || !editorView.hasFocus()) {
          releaseCursor(current)
          return
        }
        const { doc, selection } = editorView.state
        const anchor = sharedPosition(ystate, doc, selection.anchor)
        const head = selection.head === selection.anchor ? anchor : sharedPosition(ystate, doc, selection.head)
        const cursor = current[CURSOR_FIELD]
        if (cursor === publishedCursor && sameSelection(cursor, { anchor, head })) return
        publishedCursor = { anchor, head }
        publish(current, publishedCursor, true, publishedCursor)
      }
      const onFocusChange = () => updateCursorInfo(view)
      awareness.on('change', awarenessListener)
      view.dom.addEventListener('focusin', onFocusChange)
      view.dom.addEventListener('focusout', onFocusChange)
      return {
        update: updateCursorInfo,
        destroy: () => {
          view.dom.removeEventListener('focusin', onFocusChange)
          view.dom.removeEventListener('focusout', onFocusChange)
          awareness.off('change', awarenessListener)
          if (publishedCursor === null) return
          const current = awareness.getLocalState()
          if (current !== null) releaseCursor(current)
        }
      }
    }
  })
}
