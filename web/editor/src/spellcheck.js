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
    // Words asked for and not answered yet: the text blocks they were asked from are marked again when
    // their answers come.
    this.pending = new Set()
    this.views = new Set()
    this.timer = null
    this.guessing = new Set()
    this.menu = null
    // Characters of text looked at, for the tests: a change costs what it changed.
    this.scanned = 0
    this.checkAll = true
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
      this.pending.clear()
      this.guessing.clear()
      this.checkAll = true
      if (next !== null) this.post({ type: 'setSpellLanguage', language: next })
    }
    this.schedule()
    this.refresh()
  }

  receive (results) {
    if (!Array.isArray(results)) return
    let marksChange = false
    let elsewhere = false
    for (const r of results) {
      if (!r || typeof r.word !== 'string') continue
      const misspelled = r.misspelled === true
      // A misspelled word marked without its guesses gets them when its menu opens.
      const suggestions = Array.isArray(r.suggestions)
        ? r.suggestions.filter(s => typeof s === 'string').slice(0, 5)
        : (misspelled ? null : [])
      if (suggestions !== null) this.guessing.delete(r.word)
      const asked = this.pending.delete(r.word)
      if ((this.results.get(r.word)?.misspelled === true) !== misspelled) {
        marksChange = true
        // A word nobody asked for (the dictionary changed) may stand anywhere.
        if (!asked) elsewhere = true
      }
      this.results.set(r.word, { misspelled, suggestions })
    }
    // Marking again costs what was asked about, or walks the documents when a word's mark changed elsewhere.
    if (elsewhere) this.refresh()
    else if (marksChange || this.pending.size === 0) this.remarkAwaiting()
    if (this.menu) this.menu.update()
  }

  // The text blocks whose words were asked for are marked again; once no answer is missing they are done.
  remarkAwaiting () {
    const done = this.pending.size === 0
    for (const view of this.views) {
      const awaiting = spellKey.getState(view.state)?.awaiting ?? []
      if (awaiting.length > 0) view.dispatch(view.state.tr.setMeta(spellKey, { remark: true, done }))
    }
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

  // Asks for the words of what changed since the last request (everything after the language changed).
  requestChecks () {
    if (!this.enabled) return
    const words = new Set()
    for (const view of this.views) {
      const unchecked = spellKey.getState(view.state)?.unchecked ?? []
      const doc = view.state.doc
      const ranges = this.checkAll ? [[0, doc.content.size]] : unchecked
      for (const [from, to] of ranges) {
        this.eachText(doc, from, to, node => {
          for (const { word } of wordsIn(node.text)) {
            if (!this.results.has(word) && (!this.asked.has(word) || this.pending.has(word))) words.add(word)
          }
        })
      }
      if (unchecked.length > 0 || this.checkAll) {
        // The ranges wait for answers while any word is out, also one asked from elsewhere before.
        const awaiting = words.size > 0 || this.pending.size > 0 ? ranges : []
        view.dispatch(view.state.tr.setMeta(spellKey, { checked: true, awaiting }))
      }
    }
    this.checkAll = false
    const list = Array.from(words).filter(w => !this.asked.has(w))
    for (const w of words) this.pending.add(w)
    if (list.length === 0) return
    for (const w of list) this.asked.add(w)
    // Marking needs no guesses, and guessing costs far more than checking.
    const message = { type: 'checkSpelling', words: list, suggestions: false }
    if (this.language !== null) message.language = this.language
    this.post(message)
  }

  refresh () {
    for (const view of this.views) view.dispatch(view.state.tr.setMeta(spellKey, { refresh: true }))
  }

  // The text nodes of the text blocks between from and to, code left out.
  eachText (doc, from, to, visit) {
    doc.nodesBetween(from, to, node => {
      if (node.type.spec.code) return false
      if (node.isText) {
        this.scanned += node.text.length
        visit(node)
      }
      return true
    })
  }

  marksIn (doc, from, to) {
    const marks = []
    const each = (node, pos) => {
      if (node.type.spec.code) return false
      if (!node.isText) return true
      this.scanned += node.text.length
      if (node.marks.some(m => m.type.name === 'code')) return true
      for (const { word, index } of wordsIn(node.text)) {
        if (this.results.get(word)?.misspelled) {
          marks.push(Decoration.inline(pos + index, pos + index + word.length, { class: 'spell-error', 'data-word': word }))
        }
      }
      return true
    }
    if (from === 0 && to === doc.content.size) doc.descendants(each)
    else doc.nodesBetween(from, to, each)
    return marks
  }

  decorations (doc) {
    if (!this.enabled) return DecorationSet.empty
    return DecorationSet.create(doc, this.marksIn(doc, 0, doc.content.size))
  }

  // The old marks moved with the edit; the text blocks it touched are marked again.
  decorationsAfter (tr, old, blocks) {
    if (!this.enabled) return DecorationSet.empty
    let covered = 0
    for (const [from, to] of blocks) covered += to - from
    if (covered * 2 > tr.doc.content.size) return this.decorations(tr.doc)
    const set = old.map(tr.mapping, tr.doc)
    let stale = []
    let fresh = []
    for (const [from, to] of blocks) {
      stale = stale.concat(set.find(from, to))
      fresh = fresh.concat(this.marksIn(tr.doc, from, to))
    }
    // Marked as before (typing within a word, most often): the mapped set stands, and the view has no
    // marks to draw again.
    if (sameDecorations(stale, fresh)) return set
    return set.remove(stale).add(tr.doc, fresh)
  }
}

function sameDecorations (a, b) {
  if (a.length !== b.length) return false
  const order = (x, y) => x.from - y.from || x.to - y.to
  const left = a.slice().sort(order)
  const right = b.slice().sort(order)
  return left.every((d, i) => d.eq(right[i]))
}

// The text blocks (whole, so that no word is cut) that the transaction's steps wrote, in its document.
export function changedBlocks (tr) {
  const doc = tr.doc
  const ranges = []
  const maps = tr.mapping.maps
  maps.forEach((map, i) => {
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      const rest = tr.mapping.slice(i + 1)
      ranges.push([rest.map(newStart, -1), rest.map(newEnd, 1)])
    })
  })
  return blocksAround(doc, ranges)
}

function merged (ranges) {
  const sorted = ranges.slice().sort((x, y) => x[0] - y[0])
  const out = []
  for (const r of sorted) {
    const last = out[out.length - 1]
    if (last && r[0] <= last[1]) last[1] = Math.max(last[1], r[1])
    else out.push([r[0], r[1]])
  }
  return out
}

function blocksAround (doc, ranges) {
  const size = doc.content.size
  const blocks = []
  for (const [a, b] of ranges) {
    const from = Math.max(0, Math.min(a, b) - 1)
    const to = Math.min(size, Math.max(a, b) + 1)
    if (from >= to) continue
    doc.nodesBetween(from, to, (node, pos) => {
      if (!node.isTextblock) return true
      blocks.push([pos, pos + node.nodeSize])
      return false
    })
  }
  return merged(blocks)
}

function mapRanges (ranges, tr) {
  const mapped = []
  for (const [from, to] of ranges) {
    const a = tr.mapping.map(from, -1)
    const b = tr.mapping.map(to, 1)
    if (b > a) mapped.push([a, b])
  }
  return mapped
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

// Marks the misspelled words, and keeps the text blocks changed since the checker last asked for words.
export function spellCheckPlugin (checker) {
  return new Plugin({
    key: spellKey,
    state: {
      init: (_config, state) => ({
        decorations: checker.decorations(state.doc),
        unchecked: state.doc.content.size > 0 ? [[0, state.doc.content.size]] : [],
        awaiting: []
      }),
      apply: (tr, old, _oldState, state) => {
        const meta = tr.getMeta(spellKey)
        let { decorations, unchecked, awaiting } = old
        if (tr.docChanged) {
          const blocks = changedBlocks(tr)
          unchecked = merged(mapRanges(unchecked, tr).concat(blocks))
          awaiting = mapRanges(awaiting, tr)
          decorations = meta?.refresh ? checker.decorations(state.doc) : checker.decorationsAfter(tr, decorations, blocks)
          checker.schedule()
        } else if (meta?.refresh) {
          decorations = checker.decorations(state.doc)
        } else if (meta?.remark && awaiting.length > 0) {
          decorations = checker.decorationsAfter(tr, decorations, awaiting)
        }
        if (meta?.checked) {
          unchecked = []
          awaiting = merged(awaiting.concat(meta.awaiting ?? []))
        }
        if (meta?.remark && meta.done) awaiting = []
        return decorations === old.decorations && unchecked === old.unchecked && awaiting === old.awaiting
          ? old
          : { decorations, unchecked, awaiting }
      }
    },
    view: view => {
      checker.views.add(view)
      checker.schedule()
      return { destroy: () => checker.views.delete(view) }
    },
    props: {
      decorations: state => spellKey.getState(state).decorations,
      handleDOMEvents: {
        contextmenu: (view, event) => {
          const target = event.target instanceof Element ? event.target.closest('.spell-error') : null
          if (!target || !showMenu(checker, view, target, event)) return false
          event.preventDefault()
          return true
        }
      }
    }
  })
}

export function spellCheckExtension (checker) {
  return Extension.create({
    name: 'spellcheck',
    addProseMirrorPlugins () {
      return [spellCheckPlugin(checker)]
    }
  })
}
