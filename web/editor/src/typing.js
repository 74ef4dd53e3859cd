// Keys typed into a long document go in as the editor's own transactions. Left to the browser, a key is
// inserted by its editing commands and then read back by the editor from the page's elements; both cost
// what the editable element holds, every block of the document. The editor takes the key first instead,
// as it does for selections the browser cannot type over (its input rules see the key as they do a
// typed one). Composition (an input method) and keys with Ctrl or Meta stay with the browser.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state'
import { OFFSCREEN_MIN_SIZE } from './offscreen.js'

export const typingKey = new PluginKey('ownTyping')

// The character a key press types, or null.
export function typedCharacter (event) {
  if (event.isComposing || (event.ctrlKey && !event.altKey) || event.metaKey) return null
  const key = typeof event.key === 'string' ? event.key : ''
  const characters = [...key]
  // Enter, Tab and other control characters are not typed text.
  if (characters.length !== 1 || key.charCodeAt(0) < 32) return null
  return key
}

export function typeKey (view, event, minSize = OFFSCREEN_MIN_SIZE) {
  if (view.composing || view.state.doc.content.size < minSize) return false
  const text = typedCharacter(event)
  if (text === null) return false
  const selection = view.state.selection
  if (!(selection instanceof TextSelection) || !selection.$from.sameParent(selection.$to) ||
      !selection.$from.parent.inlineContent) return false
  const typed = () => view.state.tr.insertText(text).scrollIntoView()
  if (!view.someProp('handleTextInput', f => f(view, selection.from, selection.to, text, typed))) view.dispatch(typed())
  return true
}

export const OwnTypingExtension = Extension.create({
  name: 'ownTyping',
  addProseMirrorPlugins () {
    return [new Plugin({ key: typingKey, props: { handleKeyPress: (view, event) => typeKey(view, event) } })]
  }
})
