// The task card: a checkbox, a title line and a description line.
import { Node, mergeAttributes } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { newTaskId } from './taskids.js'
import { mergedEdits } from './textmerge.js'
import { joinedRuns, replaceSelectionWithBlock, runText } from './selectionblock.js'

export const TaskCardTitle = Node.create({
  name: 'taskCardTitle',
  content: 'inline*',
  defining: true,
  parseHTML () { return [{ tag: 'div[data-type="taskCardTitle"]' }] },
  renderHTML ({ HTMLAttributes }) {
    return ['div', mergeAttributes(HTMLAttributes, { 'data-type': 'taskCardTitle', class: 'task-card-title' }), 0]
  }
})

export const TaskCardDescription = Node.create({
  name: 'taskCardDescription',
  content: 'inline*',
  defining: true,
  parseHTML () { return [{ tag: 'div[data-type="taskCardDescription"]' }] },
  renderHTML ({ HTMLAttributes }) {
    return ['div', mergeAttributes(HTMLAttributes, { 'data-type': 'taskCardDescription', class: 'task-card-description' }), 0]
  }
})

// A card that ends the document gets an empty paragraph after it: otherwise a click below the
// card, or the arrow keys, put the cursor back into the card and the user cannot leave it.
export function leaveRoomAfterCard (tr, cardPos) {
  const card = tr.doc.nodeAt(cardPos)
  if (!card || card.type.name !== 'taskCard') return tr
  const end = cardPos + card.nodeSize
  if (end !== tr.doc.content.size) return tr
  const paragraph = tr.doc.type.schema.nodes.paragraph
  return paragraph ? tr.insert(end, paragraph.create()) : tr
}

// The document position of a text offset in a card part whose content starts at `start`. Inline
// nodes other than text keep their text (usually none) whole: an offset at their edge goes before
// them, or after them with `after`.
function positionAt (part, start, offset, after) {
  let pos = start
  let left = offset
  for (let i = 0; i < part.childCount; i += 1) {
    const child = part.child(i)
    const length = child.isText ? child.text.length : child.textContent.length
    if (child.isText ? left <= length : left < length || (left === 0 && !after)) return child.isText ? pos + left : pos
    left -= length
    pos += child.nodeSize
  }
  return pos
}

// The edits (document positions, last first) that give the card of a task the title and
// description the task record has, changed from the texts the record had before (baseTitle,
// baseDescription): only what the record changed is changed in the card, so what was typed into the
// card meanwhile stays. Without a base the card's own text is the base. A title that is not text
// stays as it is. Null when no card has the id.
export function cardTextEdits (doc, taskId, title, description, baseTitle, baseDescription) {
  const wanted = String(taskId).toUpperCase()
  const card = findCard(doc, n => typeof n.attrs.taskId === 'string' && n.attrs.taskId.toUpperCase() === wanted)
  if (!card) return null
  const changes = {
    taskCardTitle: typeof title === 'string' && title !== '' ? { text: title, base: baseTitle } : null,
    taskCardDescription: { text: typeof description === 'string' ? description : '', base: baseDescription }
  }
  const edits = []
  card.node.forEach((part, offset) => {
    const change = changes[part.type.name]
    if (!change) return
    const current = part.textContent
    const base = typeof change.base === 'string' ? change.base : current
    const start = card.pos + 1 + offset + 1
    for (const { from, to, insert } of mergedEdits(base, current, change.text)) {
      const fromPos = positionAt(part, start, from, true)
      edits.push({ from: fromPos, to: Math.max(fromPos, positionAt(part, start, to, false)), insert })
    }
  })
  return edits.reverse()
}

function findCard (doc, predicate) {
  let found = null
  let index = 0
  doc.descendants((node, pos) => {
    if (found) return false
    if (node.type.name === 'taskCard') {
      if (predicate(node, index)) found = { node, pos }
      index += 1
    }
    return true
  })
  return found
}

// A new unchecked card whose title is the first run of selected text and whose description is the
// rest, one line per run.
export function taskCardFrom (schema, taskId, runs) {
  const part = (type, content) => {
    try {
      return type.createChecked(null, content)
    } catch {
      const text = content ? runText(content) : ''
      return type.create(null, text ? schema.text(text) : null)
    }
  }
  const [title, ...description] = runs
  return schema.nodes.taskCard.create({ checked: false, taskId }, [
    part(schema.nodes.taskCardTitle, title),
    part(schema.nodes.taskCardDescription, description.length > 0 ? joinedRuns(schema, description) : undefined)
  ])
}

export const TaskCard = Node.create({
  name: 'taskCard',
  group: 'block',
  content: 'taskCardTitle taskCardDescription',
  defining: true,
  isolating: true,

  addAttributes () {
    return {
      checked: {
        default: false,
        parseHTML: el => el.getAttribute('data-checked') === 'true',
        renderHTML: attrs => ({ 'data-checked': attrs.checked ? 'true' : 'false' })
      },
      taskId: {
        default: null,
        parseHTML: el => el.getAttribute('data-task-id'),
        renderHTML: attrs => (attrs.taskId ? { 'data-task-id': attrs.taskId } : {})
      }
    }
  },

  parseHTML () { return [{ tag: 'div[data-type="taskCard"]' }] },

  renderHTML ({ HTMLAttributes }) {
    return ['div', mergeAttributes(HTMLAttributes, { 'data-type': 'taskCard', class: 'task-card' }),
      ['div', { class: 'task-card-body' }, 0]]
  },

  addNodeView () {
    return ({ node, getPos, editor }) => {
      let current = node
      const dom = document.createElement('div')
      dom.className = 'task-card'
      dom.dataset.type = 'taskCard'
      const box = document.createElement('label')
      box.className = 'task-card-check'
      box.contentEditable = 'false'
      const input = document.createElement('input')
      input.type = 'checkbox'
      box.append(input)
      const body = document.createElement('div')
      body.className = 'task-card-body'
      dom.append(box, body)

      const show = n => {
        input.checked = !!n.attrs.checked
        dom.dataset.checked = n.attrs.checked ? 'true' : 'false'
        if (n.attrs.taskId) dom.dataset.taskId = n.attrs.taskId
        else delete dom.dataset.taskId
      }
      show(node)

      input.addEventListener('mousedown', event => event.preventDefault())
      input.addEventListener('click', event => {
        if (!editor.isEditable) { event.preventDefault(); return }
        const pos = typeof getPos === 'function' ? getPos() : null
        if (typeof pos !== 'number') return
        editor.view.dispatch(editor.view.state.tr.setNodeAttribute(pos, 'checked', !current.attrs.checked))
      })

      return {
        dom,
        contentDOM: body,
        update: updated => {
          if (updated.type !== current.type) return false
          current = updated
          show(updated)
          return true
        },
        ignoreMutation: mutation => !body.contains(mutation.target) || mutation.target === body && mutation.type === 'attributes',
        stopEvent: event => box.contains(event.target)
      }
    }
  },

  addCommands () {
    return {
      // Selected text becomes the card: its first block the title, the rest the description. The
      // caret ends up at the end of the title.
      insertTaskCard: () => ({ tr, dispatch, commands }) => {
        if (!dispatch) return true
        const taskId = newTaskId()
        const placed = replaceSelectionWithBlock(tr, runs => taskCardFrom(this.type.schema, taskId, runs))
        if (!placed) {
          commands.insertContent({
            type: this.name,
            attrs: { checked: false, taskId },
            content: [{ type: 'taskCardTitle' }, { type: 'taskCardDescription' }]
          })
        }
        const card = findCard(tr.doc, n => n.attrs.taskId === taskId)
        if (card) {
          leaveRoomAfterCard(tr, card.pos)
          tr.setSelection(TextSelection.create(tr.doc, card.pos + 2 + card.node.child(0).content.size))
        }
        return true
      },
      setTaskChecked: (index, checked) => ({ tr, dispatch }) => {
        const card = findCard(tr.doc, (_n, i) => i === index)
        if (!card) return false
        if (dispatch) tr.setNodeAttribute(card.pos, 'checked', !!checked)
        return true
      },
      setTaskCheckedById: (taskId, checked) => ({ tr, dispatch }) => {
        const wanted = String(taskId).toUpperCase()
        const card = findCard(tr.doc, n => typeof n.attrs.taskId === 'string' && n.attrs.taskId.toUpperCase() === wanted)
        if (!card) return false
        if (dispatch) tr.setNodeAttribute(card.pos, 'checked', !!checked)
        return true
      },
      setTaskTextById: (taskId, title, description, baseTitle, baseDescription) => ({ tr, dispatch }) => {
        const edits = cardTextEdits(tr.doc, taskId, title, description, baseTitle, baseDescription)
        if (edits === null) return false
        if (dispatch) {
          for (const { from, to, insert } of edits) {
            if (insert === '') tr.delete(from, to)
            else tr.insertText(insert, from, to)
          }
        }
        return true
      }
    }
  },

  addKeyboardShortcuts () {
    const inPart = (editor, name) => editor.state.selection.$from.parent.type.name === name
    return {
      // Enter in the title moves to the description; Enter in the description leaves the card.
      Enter: ({ editor }) => {
        const { $from } = editor.state.selection
        if (inPart(editor, 'taskCardTitle')) {
          const after = $from.after()
          return editor.commands.setTextSelection(after + 1)
        }
        if (inPart(editor, 'taskCardDescription')) {
          const cardEnd = $from.after($from.depth - 1)
          return editor.chain().insertContentAt(cardEnd, { type: 'paragraph' }).setTextSelection(cardEnd + 1).run()
        }
        return false
      }
    }
  }
})
