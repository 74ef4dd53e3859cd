// Spell checking on behalf of the native checker: the page asks for words ("checkSpelling"),
// marks the misspelled ones, and offers suggestions and "Add to Dictionary" on right click.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import { Decoration, DecorationSet } from '@tiptap/pm/view'

const WORD = /[\p{L}\p{M}]+(?:['’][\p{L}\p{M}]+)*/gu
const CHECK_DELAY_MS = 500
export const spellKey = new PluginKey('spellcheck')

export function wordsIn (text) {
  return Array.from(text.matchAll(WORD), m => ({ word: m[0], index: m.index }))
}

// Shared by every document of the page: results stay valid across switches.
export class SpellChecker {
  constructor (post) {
    this.post = post
    this.enabled = false
    this.language = null
    this.results = new Map()
    this.asked = new Set()
    this.views = new Set()
    this.timer = null
    this.guessing = new Set()
    this.menu = null
  }

  enable (language) {
    this.enabled = true
    this.setLanguage(language)
  }

  disable () {
    this.enabled = false
    this.refresh()
  }

  setLanguage (language) {
    const next = typeof language === 'string' && language !== '' ? language : null
    if (next !== this.language) {
      this.language = next
      this.results.clear()
      this.asked.clear()
      this.guessing.clear()
      if (next !== null) this.post({ type: 'setSpellLanguage', language: next })
    }
    this.schedule()
    this.refresh()
  }

  receive (results) {
    if (!Array.isArray(results)) return
    for (const r of results) {
      if (!r || typeof r.word !== 'string') continue
      const misspelled = r.misspelled === true
      // A misspelled word marked without its guesses gets them when its menu opens.
      const suggestions = Array.isArray(r.suggestions)
        ? r.suggestions.filter(s => typeof s === 'string').slice(0, 5)
        : (misspelled ? null : [])
      if (suggestions !== null) this.guessing.delete(r.word)
      this.results.set(r.word, { misspelled, suggestions })
    }
    this.refresh()
    if (this.menu) this.menu.update()
  }

  // The guesses of one word, asked for once: only a word whose menu is shown needs them.
  guess (word) {
    if (this.guessing.has(word)) return
    this.guessing.add(word)
    const message = { type: 'checkSpelling', words: [word] }
    if (this.language !== null) message.language = this.language
    this.post(message)
  }

  learn (word) {
    this.results.set(word, { misspelled: false, suggestions: [] })
    this.post({ type: 'addToDictionary', word })
    this.refresh()
  }

  schedule () {
    if (!this.enabled || this.timer !== null) return
    this.timer = setTimeout(() => { this.timer = null; this.requestChecks() }, CHECK_DELAY_MS)
  }

  requestChecks () {
    if (!this.enabled) return
    const words = new Set()
    for (const view of this.views) {
      view.state.doc.descendants(node => {
        if (node.type.spec.code) return false
        if (node.isText) for (const { word } of wordsIn(node.text)) if (!this.results.has(word) && !this.asked.has(word)) words.add(word)
        return true
      })
    }
    if (words.size === 0) return
    const list = Array.from(words)
    for (const w of list) this.asked.add(w)
    // Marking needs no guesses, and guessing costs far more than checking.
    const message = { type: 'checkSpelling', words: list, suggestions: false }
    if (this.language !== null) message.language = this.language
    this.post(message)
  }

  refresh () {
    for (const view of this.views) view.dispatch(view.state.tr.setMeta(spellKey, 'refresh'))
  }

  decorations (doc) {
    if (!this.enabled) return DecorationSet.empty
    const marks = []
    doc.descendants((node, pos) => {
      if (node.type.spec.code) return false
      if (!node.isText || node.marks.some(m => m.type.name === 'code')) return true
      for (const { word, index } of wordsIn(node.text)) {
        if (this.results.get(word)?.misspelled) {
          marks.push(Decoration.inline(pos + index, pos + index + word.length, { class: 'spell-error', 'data-word': word }))
        }
      }
      return true
    })
    return DecorationSet.create(doc, marks)
  }
}

function showMenu (checker, view, target, event) {
  const word = target.getAttribute('data-word')
  if (!word || !checker.results.get(word)) return false
  document.querySelector('.spell-menu')?.remove()
  const menu = document.createElement('div')
  menu.className = 'spell-menu'
  const replace = text => {
    const from = view.posAtDOM(target, 0)
    if (typeof from === 'number' && view.editable) view.dispatch(view.state.tr.insertText(text, from, from + word.length))
  }
  const close = () => {
    menu.remove()
    if (checker.menu?.element === menu) checker.menu = null
    document.removeEventListener('mousedown', outside, true)
  }
  const outside = e => { if (!menu.contains(e.target)) close() }
  const render = () => {
    const known = checker.results.get(word)
    menu.replaceChildren()
    const item = (label, action) => {
      const button = document.createElement('button')
      button.type = 'button'
      button.textContent = label
      button.addEventListener('mousedown', e => { e.preventDefault(); close(); action() })
      menu.append(button)
    }
    for (const suggestion of known?.suggestions ?? []) item(suggestion, () => replace(suggestion))
    item('Add to Dictionary', () => checker.learn(word))
  }
  render()
  checker.menu = { element: menu, update: render }
  if (checker.results.get(word).suggestions === null) checker.guess(word)
  menu.style.left = `${event.clientX}px`
  menu.style.top = `${event.clientY}px`
  document.body.append(menu)
  document.addEventListener('mousedown', outside, true)
  return true
}

export function spellCheckExtension (checker) {
  return Extension.create({
    name: 'spellcheck',
    addProseMirrorPlugins () {
      return [new Plugin({
        key: spellKey,
        state: {
          init: (_config, state) => checker.decorations(state.doc),
          apply: (tr, old, _oldState, state) => {
            if (tr.docChanged) checker.schedule()
            if (tr.getMeta(spellKey) || tr.docChanged) return checker.decorations(state.doc)
            return old
          }
        },
        view: view => {
          checker.views.add(view)
          checker.schedule()
          return { destroy: () => checker.views.delete(view) }
        },
        props: {
          decorations: state => spellKey.getState(state),
          handleDOMEvents: {
            contextmenu: (view, event) => {
              const target = event.target instanceof Element ? event.target.closest('.spell-error') : null
              if (!target || !showMenu(checker, view, target, event)) return false
              event.preventDefault()
              return true
            }
          }
        }
      })]
    }
  })
}
