// The editor page: `initDocument` and `editorBridge` for the native side, messages on "tiptap".
import './editor.css'
import { connectChannel, post } from './channel.js'
import { Selection } from '@tiptap/pm/state'
import { Session } from './session.js'
import { SpellChecker } from './spellcheck.js'
import { healSnippetsIn } from './snippet.js'
import { KeyWait } from './keywait.js'

const container = document.getElementById('editor')
const spell = new SpellChecker(post)
let session = null

function editor () {
  return session && session.editor && !session.editor.isDestroyed ? session.editor : null
}

// The editor while its session posts what changes in it; null otherwise.
function taskEditor () {
  const e = editor()
  return e && session.loaded && !session.blocked && !session.destroyed ? e : null
}

function run (command) {
  const e = editor()
  if (!e) return false
  return command(e.chain().focus()).run()
}

// A hand-over waits for keys typed before it that are still on their way (they reach the page on
// another route than the native side's calls). Calls that came after it wait too, in their order:
// a switch to another document must not take the editor away from those keys.
let handOversWaiting = 0
const afterHandOvers = []

function somethingWaits () {
  return handOversWaiting > 0 || afterHandOvers.length > 0
}

function inTurn (call) {
  return (...args) => {
    if (!somethingWaits()) return call(...args)
    afterHandOvers.push(() => call(...args))
    return true
  }
}

function handOverEnded () {
  handOversWaiting -= 1
  while (handOversWaiting === 0 && afterHandOvers.length > 0) {
    // One call that fails does not hold up the ones after it.
    try {
      afterHandOvers.shift()()
    } catch (error) {
      post({ type: 'debug', message: `A call after a hand-over failed: ${error && error.message}` })
    }
  }
}

function initDocument (documentId, config) {
  if (typeof documentId !== 'string' || documentId === '') {
    post({ type: 'debug', message: 'initDocument without a document id' })
    return false
  }
  const settings = config && typeof config === 'object' ? config : {}
  if (session && session.documentId === documentId) {
    session.reopen(settings)
    return true
  }
  // The old document's pending change goes out under its own id before the switch.
  if (session) session.destroy()
  session = new Session({ documentId, config: settings, container, post, spell })
  session.open()
  return true
}

// The open document's stored content replaced it: a new session loads it (or, with "localRoom",
// waits for the local room's new state). What the old session had not posted is dropped, and the
// new one reports local-room sequence numbers from seq on, so the native side can tell its
// messages from the old session's.
function reloadDocument (documentId, config, seq) {
  if (!session || session.documentId !== documentId || !Number.isInteger(seq) || seq < 0) return false
  const settings = config && typeof config === 'object' ? config : {}
  session.destroy({ flush: false })
  session = new Session({ documentId, config: settings, container, post, spell })
  session.roomSeq = seq
  session.open()
  return true
}

// A click in the empty space around the text puts the caret at the end, as in a text field.
document.addEventListener('mousedown', event => {
  const e = editor()
  if (!e || !e.isEditable || e.view.dom.contains(event.target)) return
  event.preventDefault()
  e.commands.focus('end')
})

const ALIGNMENTS = ['left', 'center', 'right', 'justify']
const HEX_COLOUR = /^#[0-9A-Fa-f]{6}$/

const editorBridge = {
  setEditable: editable => { if (session) session.setEditable(editable === true) },
  setThemeCSS: css => {
    let style = document.getElementById('tolvu-theme')
    if (!style) {
      style = document.createElement('style')
      style.id = 'tolvu-theme'
      document.head.append(style)
    }
    style.textContent = typeof css === 'string' ? css : ''
  },
  toggleHeading: level => run(c => (level >= 1 && level <= 3 ? c.toggleHeading({ level }) : c.setParagraph())),
  // The caret goes to the end at once, not on the next animation frame (which a page that has not
  // drawn yet gets late): keys that follow this call reach the text. True when the editor takes typing.
  focusEditor: () => {
    const e = editor()
    if (!e || !e.isEditable) return false
    e.view.dispatch(e.state.tr.setSelection(Selection.atEnd(e.state.doc)).scrollIntoView())
    e.view.focus()
    return e.view.hasFocus()
  },
  toggleBold: () => run(c => c.toggleBold()),
  toggleItalic: () => run(c => c.toggleItalic()),
  toggleUnderline: () => run(c => c.toggleUnderline()),
  toggleStrike: () => run(c => c.toggleStrike()),
  toggleCode: () => run(c => c.toggleCode()),
  toggleHighlight: () => run(c => c.toggleHighlight()),
  setHighlightColor: colour => HEX_COLOUR.test(colour) && run(c => c.setHighlight({ color: colour })),
  toggleSubscript: () => run(c => c.toggleSubscript()),
  toggleSuperscript: () => run(c => c.toggleSuperscript()),
  setTextAlign: align => ALIGNMENTS.includes(align) && run(c => c.setTextAlign(align)),
  toggleBulletList: () => run(c => c.toggleBulletList()),
  toggleOrderedList: () => run(c => c.toggleOrderedList()),
  toggleTaskList: () => run(c => c.toggleTaskList()),
  insertTaskCard: () => run(c => c.insertTaskCard()),
  toggleBlockquote: () => run(c => c.toggleBlockquote()),
  toggleCodeBlock: () => run(c => c.toggleCodeBlock()),
  setHorizontalRule: () => run(c => c.setHorizontalRule()),
  insertTable: () => run(c => c.insertTable({ rows: 3, cols: 3, withHeaderRow: true })),
  insertPromptSnippet: () => run(c => c.insertPromptSnippet()),
  // Task toggles come from the task views; they change the document even while the user may not edit
  // it. A session that posts nothing (still loading, showing the saved copy, blocked) takes none: the
  // answer false leaves the change to the stored content.
  setTaskChecked: (index, checked) => {
    const e = taskEditor()
    return !!e && Number.isInteger(index) && e.commands.setTaskChecked(index, checked === true)
  },
  setTaskCheckedById: (taskId, checked) => {
    const e = taskEditor()
    return !!e && typeof taskId === 'string' && e.commands.setTaskCheckedById(taskId, checked === true)
  },
  // The content goes out at once: until the native side has it, its task record does not follow the card.
  setTaskTextById: (taskId, title, description, baseTitle, baseDescription) => {
    const e = taskEditor()
    if (!e || typeof taskId !== 'string') return false
    const found = e.commands.setTaskTextById(taskId, title, description, baseTitle, baseDescription)
    if (found) session.flush()
    return found
  },
  // The local room of a document open in several pages (no collaboration host), and the saved
  // copy shown while the collaboration server does not answer.
  localRoomState: documentId => (session ? session.localRoomState(documentId) : null),
  joinLocalRoom: (documentId, state, seq) => !!session && session.joinLocalRoom(documentId, state, seq),
  applyLocalUpdate: (documentId, update, seq) => !!session && session.applyLocalUpdate(documentId, update, seq),
  showSavedCopy: (documentId, content) => !!session && session.showSavedCopy(documentId, content),
  leaveRoom: documentId => !!session && session.leaveRoom(documentId),
  endAccess: documentId => !!session && session.endAccess(documentId),
  setRoomToken: (documentId, token) => !!session && session.setRoomToken(documentId, token),
  reloadDocument,
  // The native side lost track of the blocks the page posted: the whole document goes out now.
  postWhole: documentId => {
    if (!session || session.documentId !== documentId) return false
    session.postWhole()
    return true
  },
  // The change the session holds and has not posted goes out now, and "handedOver" with the token
  // follows it on the channel: once that has arrived, the native side has every change the page
  // made. Keys typed just before may still be on their way: the answer waits until the page has seen
  // as many keys as the window passed on to it (`keys`, at most `KEYS_WAIT_MS`), then for the input
  // queued behind them, and takes what those keys changed too. False: no session, nothing to wait for.
  handOver: (token, keys = 0) => {
    if (!Number.isInteger(token)) return false
    if (!somethingWaits()) return handOverNow(token, keys)
    // Behind a switch still waiting: this one is for the document the switch opens, and answers
    // even if that one has no session (the native side was told true).
    afterHandOvers.push(() => handOverNow(token, keys) || post({ type: 'handedOver', token, keys: keyWait.seen }))
    return true
  },
  keysSeen: () => keyWait.seen,
  enableSpellCheck: language => spell.enable(language),
  disableSpellCheck: () => spell.disable(),
  setSpellCheckLanguage: language => spell.setLanguage(language),
  nativeSpellCheckResults: results => spell.receive(results),
  debugDocument: () => {
    const e = editor()
    const counts = { nodes: 0, taskCards: 0, promptSnippets: 0 }
    if (e) {
      e.state.doc.descendants(node => {
        counts.nodes += 1
        if (node.type.name === 'taskCard') counts.taskCards += 1
        if (node.type.name === 'promptSnippet') counts.promptSnippets += 1
      })
    }
    return {
      documentId: session ? session.documentId : null,
      collaborative: !!(session && session.provider),
      savedCopy: !!(session && session.savedCopy),
      connection: session && session.status ? session.status : 'disconnected',
      loaded: !!(session && session.loaded),
      editable: !!(e && e.isEditable),
      nodeCount: counts.nodes,
      taskCardCount: counts.taskCards,
      promptSnippetCount: counts.promptSnippets,
      textLength: e ? e.state.doc.textContent.length : 0
    }
  },
  healSnippets: () => {
    const e = editor()
    if (!e || !e.isEditable) return { healed: 0, removed: 0 }
    const tr = e.state.tr
    const result = healSnippetsIn(tr)
    if (tr.docChanged) e.view.dispatch(tr)
    return result
  }
}

// Answered at once whatever waits: queries, the task cards' changes (found by their ids; the answer
// says whether the page took them), the spelling and the theme (the page's, not a document's), the
// end of access (nothing is posted from then on) and the hand-over itself. The rest goes in turn: a
// call queued returns true and runs right after the calls before it, as it would have (a caret
// asked for after a switch lands in the document the switch opens).
const AT_ONCE = new Set(['handOver', 'keysSeen', 'debugDocument', 'healSnippets', 'localRoomState',
  'setTaskChecked', 'setTaskCheckedById', 'setTaskTextById', 'enableSpellCheck', 'disableSpellCheck',
  'setSpellCheckLanguage', 'nativeSpellCheckResults', 'setThemeCSS', 'leaveRoom', 'endAccess'])
for (const name of Object.keys(editorBridge)) {
  if (!AT_ONCE.has(name)) editorBridge[name] = inTurn(editorBridge[name])
}

function handOverNow (token, keys) {
  if (!session) return false
  const held = session
  held.flush()
  handOversWaiting += 1
  keyWait.after(Number.isInteger(keys) ? keys : 0, () => {
    if (!held.destroyed) held.flush()
    post({ type: 'handedOver', token, keys: keyWait.seen })
    handOverEnded()
  })
  return true
}

window.initDocument = inTurn(initDocument)
window.editorBridge = editorBridge
window.addEventListener('pagehide', () => { if (session) session.flush() })

// Keys that reached the page since it loaded, counted as the window counts those it passes on.
const keyWait = new KeyWait({ setTimer: (fn, ms) => setTimeout(fn, ms) })
window.addEventListener('keydown', () => keyWait.keySeen(), true)

connectChannel()
post({ type: 'editorLoaded' })
