// Task-card ids: every card carries a valid id that no other card of the document carries.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import { isValidUuid, newUuid } from './ids.js'

export const isValidTaskId = isValidUuid
export const newTaskId = newUuid

// The cards that need a new id, in document order: a missing or invalid id, or one that an
// earlier card already holds (ids compare without regard to letter case).
// Cards hold no cards and text blocks hold none: the walk does not go into either.
export function taskIdRepairs (doc, makeId = newTaskId) {
  const seen = new Set()
  const repairs = []
  doc.descendants((node, pos) => {
    if (node.type.name !== 'taskCard') return !node.isTextblock
    const id = node.attrs.taskId
    const key = isValidTaskId(id) ? id.toUpperCase() : null
    if (key === null || seen.has(key)) {
      const fresh = makeId()
      seen.add(fresh.toUpperCase())
      repairs.push({ pos, taskId: fresh })
    } else {
      seen.add(key)
    }
    return false
  })
  return repairs
}

// Whether the transactions wrote into or around a card, or set a card's attribute: only then can a
// card have come without a valid id of its own. Typing elsewhere costs what it changed.
export function touchesCards (transactions) {
  for (const tr of transactions) {
    if (!tr.docChanged) continue
    const ranges = []
    tr.steps.forEach((step, i) => {
      const rest = tr.mapping.slice(i + 1)
      if (typeof step.pos === 'number') ranges.push([rest.map(step.pos, -1), rest.map(step.pos + 1, 1)])
      tr.mapping.maps[i].forEach((_oldStart, _oldEnd, newStart, newEnd) => {
        ranges.push([rest.map(newStart, -1), rest.map(newEnd, 1)])
      })
    })
    const size = tr.doc.content.size
    for (const [a, b] of ranges) {
      let found = false
      tr.doc.nodesBetween(Math.max(0, Math.min(a, b) - 1), Math.min(size, Math.max(a, b) + 1), node => {
        if (found) return false
        if (node.type.name === 'taskCard') found = true
        return !found && !node.isTextblock
      })
      if (found) return true
    }
  }
  return false
}

export function applyTaskIdRepairs (tr, repairs) {
  for (const { pos, taskId } of repairs) tr.setNodeAttribute(pos, 'taskId', taskId)
  return tr
}

export const taskIdsKey = new PluginKey('taskIds')

// Repairs run only while the document is editable, so a read-only viewer never writes.
export const TaskIds = Extension.create({
  name: 'taskIds',
  addCommands () {
    return {
      repairTaskIds: () => ({ tr, dispatch }) => {
        const repairs = taskIdRepairs(tr.doc)
        if (repairs.length === 0) return false
        if (dispatch) applyTaskIdRepairs(tr, repairs).setMeta('addToHistory', false)
        return true
      }
    }
  },
  addProseMirrorPlugins () {
    const editor = this.editor
    return [new Plugin({
      key: taskIdsKey,
      appendTransaction (transactions, _oldState, state) {
        if (!editor.isEditable || !touchesCards(transactions)) return null
        const repairs = taskIdRepairs(state.doc)
        if (repairs.length === 0) return null
        return applyTaskIdRepairs(state.tr, repairs).setMeta('addToHistory', false)
      }
    })]
  }
})
