// The prompt snippet: a plain-text block for a prompt, marked as such.
import { Node, mergeAttributes } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { isValidUuid, newUuid } from './ids.js'
import { findBlock, replaceSelectionWithBlock, runText } from './selectionblock.js'

// A new snippet holding the runs of selected text as plain text, one line per run.
export function promptSnippetFrom (schema, snippetId, runs) {
  const text = runs.map(runText).join('\n')
  return schema.nodes.promptSnippet.create({ snippetId }, text ? schema.text(text) : null)
}

export const PromptSnippet = Node.create({
  name: 'promptSnippet',
  group: 'block',
  content: 'text*',
  marks: '',
  defining: true,

  addAttributes () {
    return {
      snippetId: {
        default: null,
        parseHTML: el => el.getAttribute('data-snippet-id'),
        renderHTML: attrs => (attrs.snippetId ? { 'data-snippet-id': attrs.snippetId } : {})
      }
    }
  },

  parseHTML () { return [{ tag: 'div[data-type="promptSnippet"]', preserveWhitespace: 'full' }] },

  renderHTML ({ HTMLAttributes }) {
    return ['div', mergeAttributes(HTMLAttributes, { 'data-type': 'promptSnippet', class: 'prompt-snippet' }), 0]
  },

  addCommands () {
    return {
      // Selected text becomes the snippet's content; the caret ends up at the end of the snippet.
      insertPromptSnippet: () => ({ tr, dispatch, commands }) => {
        if (!dispatch) return true
        const snippetId = newUuid()
        const placed = replaceSelectionWithBlock(tr, runs => promptSnippetFrom(this.type.schema, snippetId, runs))
        if (!placed) commands.insertContent({ type: this.name, attrs: { snippetId } })
        const at = findBlock(tr.doc, this.name, 'snippetId', snippetId)
        if (at !== null) tr.setSelection(TextSelection.create(tr.doc, at + 1 + tr.doc.nodeAt(at).content.size))
        return true
      }
    }
  }
})

// Heals snippets in one transaction: an empty snippet is removed; a snippet without a valid
// id, or with the id of an earlier snippet, gets a new one.
export function healSnippetsIn (tr) {
  const seen = new Set()
  const empty = []
  const reissue = []
  tr.doc.descendants((node, pos) => {
    if (node.type.name !== 'promptSnippet') return true
    if (node.textContent.trim() === '') {
      empty.push(pos)
      return false
    }
    const id = node.attrs.snippetId
    const key = isValidUuid(id) ? id.toUpperCase() : null
    if (key === null || seen.has(key)) reissue.push(pos)
    else seen.add(key)
    return false
  })
  for (const pos of reissue) tr.setNodeAttribute(pos, 'snippetId', newUuid())
  for (const pos of empty.reverse()) {
    const node = tr.doc.nodeAt(pos)
    tr.delete(pos, pos + node.nodeSize)
  }
  return { healed: reissue.length, removed: empty.length }
}
