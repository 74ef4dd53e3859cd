// The editor's extensions; one list for the page and for the schema tests.
import StarterKit from '@tiptap/starter-kit'
import Highlight from '@tiptap/extension-highlight'
import Subscript from '@tiptap/extension-subscript'
import Superscript from '@tiptap/extension-superscript'
import TextAlign from '@tiptap/extension-text-align'
import { TaskList, TaskItem } from '@tiptap/extension-list'
import { TableKit } from '@tiptap/extension-table'
import Image from '@tiptap/extension-image'
import { TextStyle, Color, FontFamily, FontSize } from '@tiptap/extension-text-style'
import { TaskCard, TaskCardTitle, TaskCardDescription } from './taskcard.js'
import { PromptSnippet } from './snippet.js'
import { TaskIds } from './taskids.js'

// `collaborative`: Yjs carries the history, so the local undo history is left out.
export function editorExtensions ({ collaborative = false } = {}) {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      undoRedo: collaborative ? false : {},
      link: { openOnClick: false, autolink: true },
      // Stored content must come back unchanged, so nothing is appended on load.
      trailingNode: false
    }),
    Highlight.configure({ multicolor: true }),
    Subscript,
    Superscript,
    TextAlign.configure({ types: ['heading', 'paragraph'] }),
    TaskList,
    TaskItem.configure({ nested: true }),
    TableKit.configure({ table: { resizable: false } }),
    Image.configure({ allowBase64: true }),
    TextStyle,
    Color,
    FontFamily,
    FontSize,
    TaskCard,
    TaskCardTitle,
    TaskCardDescription,
    PromptSnippet,
    TaskIds
  ]
}
