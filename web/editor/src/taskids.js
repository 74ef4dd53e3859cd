// Task-card ids: every card carries a valid id that no other card of the document carries.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import { isValidUuid, newUuid } from './ids.js'

export const isValidTaskId = isValidUuid
export const newTaskId = newUuid

// The cards that need a new id, in document order: a missing or invalid id, or one that an
// earlier card already holds (ids compare without regard to letter case).
export function taskIdRepairs (doc, makeId = newTaskId) {
  const seen = new Set()
  const repairs = []
  doc.descendants((node, pos) => {
    if (node.type.name !== 'taskCard') return true
    const id = node.attrs.taskId
    const key = isValidTaskId(id) ? id.toUpperCase() : null
    if (key === null || seen.has(key)) {
      const fresh = makeId()
      seen.add(fresh.toUpperCase())
      repairs.push({ pos, taskId: fresh })
    } else {
      seen.add(key)
    }
    return true
  })
  return repairs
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
        if (!editor.isEditable || !transactions.some(tr => tr.docChanged)) return null
        const repairs = taskIdRepairs(state.doc)
        if (repairs.length === 0) return null
        return applyTaskIdRepairs(state.tr, repairs).setMeta('addToHistory', false)
      }
    })]
  }
})
