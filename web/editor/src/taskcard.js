// The task card: a checkbox, a title line and a description line.
import { Node, mergeAttributes } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { newTaskId } from './taskids.js'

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
      insertTaskCard: () => ({ chain }) => {
        const taskId = newTaskId()
        return chain()
          .insertContent({
            type: this.name,
            attrs: { checked: false, taskId },
            content: [{ type: 'taskCardTitle' }, { type: 'taskCardDescription' }]
          })
          .command(({ tr }) => {
            const card = findCard(tr.doc, n => n.attrs.taskId === taskId)
            if (card) {
              leaveRoomAfterCard(tr, card.pos)
              tr.setSelection(TextSelection.create(tr.doc, card.pos + 2))
            }
            return true
          })
          .run()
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
      // Title and description as the task record has them, each as one text run; a part that
      // already reads so is left alone (marks included). A title that is not text stays as it is.
      setTaskTextById: (taskId, title, description) => ({ tr, dispatch }) => {
        const wanted = String(taskId).toUpperCase()
        const card = findCard(tr.doc, n => typeof n.attrs.taskId === 'string' && n.attrs.taskId.toUpperCase() === wanted)
        if (!card) return false
        const texts = {
          taskCardTitle: typeof title === 'string' && title !== '' ? title : null,
          taskCardDescription: typeof description === 'string' ? description : ''
        }
        const parts = []
        card.node.forEach((child, offset) => {
          const text = texts[child.type.name]
          if (typeof text === 'string' && child.textContent !== text) parts.push({ child, pos: card.pos + 1 + offset, text })
        })
        if (dispatch) {
          const schema = tr.doc.type.schema
          // Last part first, so the positions of the earlier ones stay valid.
          for (const { child, pos, text } of parts.reverse()) {
            const from = pos + 1
            const to = pos + child.nodeSize - 1
            if (text === '') tr.delete(from, to)
            else tr.replaceWith(from, to, schema.text(text))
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
