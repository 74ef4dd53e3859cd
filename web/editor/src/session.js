// One open document: its editor and, with a collaboration host, its Yjs session.
import { Editor, Extension } from '@tiptap/core'
import Collaboration from '@tiptap/extension-collaboration'
import { prosemirrorJSONToYXmlFragment, updateYFragment, ySyncPluginKey } from '@tiptap/y-tiptap'
import * as Y from 'yjs'
import YPartyKitProvider from 'y-partykit/provider'
import { fromBase64, toBase64 } from 'lib0/buffer'
import * as decoding from 'lib0/decoding'
import * as encoding from 'lib0/encoding'
import * as syncProtocol from 'y-protocols/sync'
import { editorExtensions } from './schema.js'
import { selectionState } from './state.js'
import { spellCheckExtension } from './spellcheck.js'
import { OffscreenBlocksExtension } from './offscreen.js'
import { OwnTypingExtension } from './typing.js'
import { collaborationCursorPlugin } from './collabcursor.js'
import { PostedHistory, decodeState, encodeState, stateShowsContent, storedJsonText } from './storedstate.js'
import { ContentSchedule, LARGE_CONTENT_CHARS } from './contentschedule.js'
import { syncPluginMarkingOwnChanges, takeSelectionQuickly, topLevelElements, undoPluginTakingSelectionQuickly, yUndoPluginKey } from './sharedselection.js'
import { PostedBlocks, documentParts, textSerializers } from './postedcontent.js'

export { CONTENT_INTERVAL_MS } from './contentschedule.js'

const FRAGMENT = 'default'
// Transaction origins of Yjs updates that are not this page's own edits.
const SEED = 'tolvu-seed'
const RELAYED = 'tolvu-relayed'
const STORED = 'tolvu-stored'
const TEXT_HOLDER = 'tolvu-text-holder'

// Close codes with which a room refuses what it was sent (unreadable, too big, not allowed, failed).
const REFUSAL_CODES = new Set([1003, 1007, 1008, 1009, 1011])
const SYNC_MESSAGE = 0
const SYNC_STEP1 = 0
const SYNC_STEP2 = 1

// Whether a state vector holds every update the other one counts.
function holdsAll (vector, wanted) {
  for (const [client, clock] of wanted) {
    if ((vector.get(client) || 0) < clock) return false
  }
  return true
}

export function isLocalHost (host) {
  const name = host.replace(/:\d+$/, '')
  return name === 'localhost' || name === '127.0.0.1'
}

// The seed is written under a client id taken from the content, so two clients that seed
// one empty room with the same stored content write identical items and Yjs keeps one copy.
function seedClientId (documentId, json) {
  const text = documentId + JSON.stringify(json)
  let hash = 0x811c9dc5
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i)
    hash = Math.imul(hash, 0x01000193) >>> 0
  }
  return hash === 0 ? 1 : hash
}

// Typing into a text block without a text child makes one; two pages typing into one such block
// at once make two, which each page then folds into one its own way, and a character comes out
// twice. So every text block of the shared document keeps a text child, made with the block: typing
// always goes into that one, where concurrent keys merge. `isNew` says which children to look into.
export function addTextHolders (schema, type, isNew = () => true) {
  if (type instanceof Y.XmlElement && type.length === 0) {
    const nodeType = schema.nodes[type.nodeName]
    if (nodeType && nodeType.isTextblock) type.insert(0, [new Y.XmlText()])
    return
  }
  for (const child of type.toArray()) {
    if (child instanceof Y.XmlElement && isNew(child)) addTextHolders(schema, child, isNew)
  }
}

// An edit inside one top-level block (typing, most often) brings that block's shared element up to date
// alone, not the whole document's list of blocks: the top-level blocks the edit left alone are the same
// nodes as before, and the shared elements already stand for them; a transaction that left the document
// as it was changes nothing. True when done; false when the edit was anything else (then the binding
// compares the whole document).
export function updateChangedBlock (binding, doc) {
  const fragment = binding.type
  const before = binding.mapping.get(fragment)
  if (!before || before.childCount !== doc.childCount || fragment.length !== doc.childCount) return false
  // The binding is told after every transaction, also one that changed only the selection.
  if (before === doc) return true
  const count = doc.childCount
  let first = 0
  while (first < count && before.child(first) === doc.child(first)) first += 1
  if (first === count) return false
  let last = count - 1
  while (last > first && before.child(last) === doc.child(last)) last -= 1
  if (last !== first) return false
  // The list of top-level elements is kept while the top level stays as it is (walking to the
  // element would cost every element before it).
  const elements = topLevelElements(fragment)
  const element = elements.length === count ? elements[first] : fragment.get(first)
  const node = doc.child(first)
  if (!(element instanceof Y.XmlElement) || element.nodeName !== node.type.name ||
      binding.mapping.get(element) !== before.child(first)) return false
  binding.mapping.set(fragment, doc)
  updateYFragment(binding.doc, element, node, binding)
  binding.hasSharedContent = true
  return true
}

// The XML types a transaction changed, and a test for the elements it made.
function changedInTransaction (transaction) {
  const types = []
  for (const type of transaction.changed.keys()) {
    if (type instanceof Y.XmlElement || type instanceof Y.XmlFragment) types.push(type)
  }
  const isNew = element => element._item !== null &&
    element._item.id.clock >= (transaction.beforeState.get(element._item.id.client) || 0)
  return { types, isNew }
}

// The binding's undo history takes the selection before each transaction without walking the document.
const QuickSelectionCollaboration = Collaboration.extend({
  addProseMirrorPlugins () {
    return this.parent().map(plugin => {
      if (plugin && plugin.spec.key === yUndoPluginKey) return undoPluginTakingSelectionQuickly(plugin, ySyncPluginKey)
      if (plugin && plugin.spec.key === ySyncPluginKey) return syncPluginMarkingOwnChanges(plugin, ySyncPluginKey)
      return plugin
    })
  }
})

// The first line with more than white space, trimmed; read up to that line only.
function titleOf (text) {
  let start = 0
  while (start <= text.length) {
    let end = text.indexOf('\n', start)
    if (end === -1) end = text.length
    const line = text.slice(start, end).trim()
    if (line !== '') return line
    start = end + 1
  }
  return ''
}

export class Session {
  constructor ({ documentId, config, container, post, spell }) {
    this.documentId = documentId
    this.config = config
    this.container = container
    this.sink = post
    this.spell = spell
    this.canEdit = config.canEdit !== false
    this.loaded = false
    this.blocked = false
    this.readyPosted = false
    this.destroyed = false
    this.contentSchedule = new ContentSchedule({
      now: () => performance.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: handle => clearTimeout(handle),
      post: () => this.postContent()
    })
    this.postedBlocks = new PostedBlocks()
    // The parts of the content last posted, which the next post's document mostly shares.
    this.lastParts = null
    this.textSerializers = null
    this.lastSelection = null
    // With a host: what the posts carry of the Yjs history.
    this.postedHistory = null
    this.status = null
    // The page's state vector when the room last refused what the page sent; while the room has
    // not shown it holds that much, the host counts as unreachable.
    this.refusedVector = null
    this.host = typeof config.partyKitHost === 'string' ? config.partyKitHost.trim() : ''
    this.content = config.content && typeof config.content === 'object' ? config.content : null
    // Without a host, other pages of the document in this application share it through the native
    // side (a local room); a page that joins one waits for the room's state before it loads.
    this.joinsLocalRoom = this.host === '' && config.localRoom === true
    // The highest sequence number of the local room's updates applied here.
    this.roomSeq = 0
    this.savedCopy = null
    // With a host: the document's stored Yjs state, the history the page starts from.
    this.storedState = this.host !== '' ? decodeState(config.yjsState) : null
    // With "roomAuth" the room is joined with the session token the native side gives on request
    // ("roomTokenNeeded", answered by setRoomToken), asked for again after each loss of the room.
    this.roomAuth = this.host !== '' && config.roomAuth === true
    this.roomToken = null
    this.roomStarted = false
    // Access to the document ended: the page posts nothing more.
    this.accessEnded = false
  }

  post (type, fields = {}) {
    if (this.destroyed || this.accessEnded) return
    this.sink({ type, ...fields, documentId: this.documentId })
  }

  open () {
    const collaborative = this.host !== ''
    this.ydoc = new Y.Doc()
    this.fragment = this.ydoc.getXmlFragment(FRAGMENT)
    this.meta = this.ydoc.getMap('meta')
    const extensions = [
      ...editorExtensions({ collaborative: true }),
      spellCheckExtension(this.spell),
      OffscreenBlocksExtension,
      OwnTypingExtension,
      QuickSelectionCollaboration.configure({ document: this.ydoc, fragment: this.fragment })
    ]
    if (collaborative) {
      this.postedHistory = new PostedHistory(this.ydoc)
      this.provider = new YPartyKitProvider(this.host, `doc-${this.documentId}`, this.ydoc, {
        party: 'main',
        protocol: isLocalHost(this.host) ? 'ws' : 'wss',
        disableBc: true,
        connect: !this.roomAuth,
        params: () => (this.roomToken !== null ? { token: this.roomToken } : {})
      })
      if (this.roomAuth) {
        this.provider.on('connection-close', () => this.post('roomTokenNeeded'))
        this.post('roomTokenNeeded')
      }
      this.provider.awareness.setLocalStateField('user', {
        id: typeof this.config.userId === 'string' ? this.config.userId : '',
        name: typeof this.config.userName === 'string' ? this.config.userName : 'Anonymous',
        color: typeof this.config.userColor === 'string' ? this.config.userColor : '#007AFF'
      })
      const awareness = this.provider.awareness
      extensions.push(
        Extension.create({ name: 'collaborationCursor', addProseMirrorPlugins: () => [collaborationCursorPlugin(awareness)] })
      )
    }

    this.editor = new Editor({
      element: this.container,
      extensions,
      editable: false,
      editorProps: { attributes: { spellcheck: 'false' } }
    })
    this.editor.on('update', () => this.scheduleContent())
    // Whether this page's user changed the document since its content was last posted: what the
    // room, the seed, the stored history or another page of it brought is nobody's edit here.
    this.localEdit = false
    this.ydoc.on('update', (update, origin) => {
      if (origin !== this.provider && origin !== SEED && origin !== RELAYED && origin !== STORED &&
          origin !== TEXT_HOLDER) this.localEdit = true
    })
    this.keepTextHolders()
    this.editor.on('transaction', () => this.postSelection())

    if (collaborative) {
      this.watchRefusals()
      this.provider.on('status', ({ status }) => this.updateStatus())
      this.provider.on('sync', synced => { this.updateStatus(); if (synced) this.roomSynced() })
      this.meta.observeDeep(() => this.postMeta())
      this.updateStatus()
      // A page with a history of its own edits at once, also while the room does not answer: the
      // stored history, or a new one for a new document. The provider exchanges the updates of both
      // sides when the room answers; nothing is seeded then.
      if (this.startStoredHistory() || (this.content === null && this.storedState === null)) {
        this.markLoaded()
        this.postMeta()
      }
    } else {
      this.ydoc.on('update', (update, origin) => this.postLocalUpdate(update, origin))
      if (!this.joinsLocalRoom) this.roomSynced()
    }
  }

  // The page's edits give each text block they make or empty a text child in the same transaction;
  // blocks another client made without one get it as they arrive, and those loaded at the start
  // when the page becomes editable.
  keepTextHolders () {
    const binding = ySyncPluginKey.getState(this.editor.state)?.binding
    if (binding && typeof binding._prosemirrorChanged === 'function') {
      takeSelectionQuickly(binding)
      const changed = binding._prosemirrorChanged.bind(binding)
      binding._prosemirrorChanged = doc => {
        this.ydoc.transact(transaction => {
          // The selection before the change is taken as this transaction starts (the binding's
          // beforeAllTransactions), from the same state: the one-block way does not take it again.
          const sync = ySyncPluginKey.getState(binding.view.state)
          const oneBlock = binding._invalidContentError === null && sync && sync.snapshot == null &&
            sync.prevSnapshot == null && updateChangedBlock(binding, doc)
          if (!oneBlock) changed(doc)
          const { types, isNew } = changedInTransaction(transaction)
          for (const type of types) addTextHolders(this.editor.schema, type, isNew)
        }, ySyncPluginKey)
      }
    }
    this.ydoc.on('afterTransaction', transaction => {
      const origin = transaction.origin
      if (origin !== this.provider && origin !== RELAYED && origin !== STORED) return
      if (!this.editor || !this.editor.isEditable) return
      const { types, isNew } = changedInTransaction(transaction)
      if (types.length > 0) this.ydoc.transact(() => { for (const type of types) addTextHolders(this.editor.schema, type, isNew) }, TEXT_HOLDER)
    })
  }

  // A room that closes the connection over what the page sent keeps none of it: the provider
  // connects again and again, each time in sync with a room that lacks the page's edits. Until
  // the room's own state (its first message on a connection) shows the page's, it is unreachable.
  watchRefusals () {
    const provider = this.provider
    let answersToCount = 0
    provider.on('connection-close', event => {
      answersToCount = 0
      if (!event || !REFUSAL_CODES.has(event.code)) return
      this.refusedVector = Y.decodeStateVector(Y.encodeStateVector(this.ydoc))
      this.post('debug', { message: `The collaboration room refused the page's update (${event.code})` })
      this.updateStatus()
    })
    // While refused: the room's first message shows whether it holds the page's state; if not, the
    // page sends it (the provider's answer) and asks the room for its state once more: the room
    // answers that only after it took the page's, so that second answer clears the refusal.
    const readSync = provider.messageHandlers[SYNC_MESSAGE]
    provider.messageHandlers[SYNC_MESSAGE] = (encoder, decoder, ...rest) => {
      if (this.refusedVector !== null) {
        try {
          const peek = decoding.clone(decoder)
          const step = decoding.readVarUint(peek)
          if (step === SYNC_STEP1) {
            if (holdsAll(Y.decodeStateVector(decoding.readVarUint8Array(peek)), this.refusedVector)) {
              this.refusedVector = null
            } else {
              answersToCount = 2
              const ws = provider.ws
              setTimeout(() => {
                if (provider.ws !== ws || !ws || ws.readyState !== 1) return
                const ask = encoding.createEncoder()
                encoding.writeVarUint(ask, SYNC_MESSAGE)
                syncProtocol.writeSyncStep1(ask, this.ydoc)
                ws.send(encoding.toUint8Array(ask))
              }, 0)
            }
          } else if (step === SYNC_STEP2 && answersToCount > 0) {
            answersToCount -= 1
            if (answersToCount === 0) queueMicrotask(() => { this.refusedVector = null; this.updateStatus() })
          }
        } catch (_) {}
      }
      return readSync(encoder, decoder, ...rest)
    }
  }

  // Every edit of a local document goes to the native side, which hands it to the other pages of
  // the document. The seed of a page that opened the room alone reaches later pages with its state.
  postLocalUpdate (update, origin) {
    if (origin === RELAYED || (origin === SEED && !this.joinsLocalRoom)) return
    this.post('localUpdate', { update: toBase64(update), roomSeq: this.roomSeq })
  }

  startStoredHistory () {
    if (this.storedState === null) return false
    if (!stateShowsContent(this.storedState, this.content, this.editor.schema, FRAGMENT)) {
      this.post('debug', { message: 'Stored Yjs state does not show the stored content; waiting for the room' })
      return false
    }
    Y.applyUpdate(this.ydoc, this.storedState, STORED)
    return true
  }

  // The document's whole state, for a page that joins the local room; null for another document.
  localRoomState (documentId) {
    if (documentId !== this.documentId || this.provider || this.destroyed) return null
    return encodeState(this.ydoc)
  }

  // The room's state for a joining page (empty when nobody has one): then it loads as a room's first page.
  joinLocalRoom (documentId, state, seq) {
    if (documentId !== this.documentId || this.provider || this.destroyed) return false
    if (!this.applyRoomUpdate(state, seq)) return false
    this.roomSynced()
    return true
  }

  // Another page's edit of this document.
  applyLocalUpdate (documentId, update, seq) {
    if (documentId !== this.documentId || this.provider || this.destroyed) return false
    if (!this.applyRoomUpdate(update, seq)) return false
    // Posted again with the new number even when nothing visible changed, so the native side
    // knows this page has seen the update.
    this.scheduleContent()
    return true
  }

  applyRoomUpdate (update, seq) {
    if (typeof update !== 'string' || !Number.isInteger(seq)) return false
    try {
      if (update !== '') Y.applyUpdate(this.ydoc, fromBase64(update), RELAYED)
    } catch (error) {
      this.post('debug', { message: `Local room update could not be applied: ${error && error.message}` })
      return false
    }
    if (seq > this.roomSeq) this.roomSeq = seq
    return true
  }

  // A document without a stored history of its own waits for the room: while the collaboration
  // server has not answered, its stored content is shown read-only in an editor of its own, and the
  // room's editor takes over once the room is synced.
  // The stored content, when given, replaces the one the session opened with (a change written into
  // it since): the saved copy shows it, and an empty room is seeded with it.
  showSavedCopy (documentId, stored) {
    if (documentId !== this.documentId || !this.provider || this.loaded || this.destroyed) return false
    if (stored && typeof stored === 'object' && JSON.stringify(stored) !== JSON.stringify(this.content)) {
      this.content = stored
      if (this.savedCopy !== null) this.dropSavedCopy()
    }
    if (this.savedCopy === null) {
      let content
      if (this.content !== null) {
        try {
          this.editor.schema.nodeFromJSON(this.content).check()
          content = this.content
        } catch (error) {
          this.post('debug', { message: `Stored content could not be shown: ${error && error.message}` })
        }
      }
      this.savedCopy = new Editor({
        element: this.container,
        extensions: editorExtensions(),
        content,
        editable: false,
        editorProps: { attributes: { spellcheck: 'false' } }
      })
      this.editor.view.dom.style.display = 'none'
    }
    this.postReady()
    return true
  }

  // The server room is about to be reset: the session stops talking to it and posts no more
  // content, so nothing of the old state goes back; the text stays shown, read-only.
  leaveRoom (documentId) {
    if (documentId !== this.documentId || !this.provider || this.destroyed || this.blocked) return false
    this.contentSchedule.cancel()
    this.provider.destroy()
    this.blocked = true
    this.applyEditable()
    return true
  }

  // The token for the room (null: none). The first one joins; later ones go with the next join, as
  // the provider joins again after a loss with the address it has.
  setRoomToken (documentId, token) {
    if (documentId !== this.documentId || !this.provider || this.destroyed || this.blocked) return false
    this.roomToken = typeof token === 'string' && token !== '' ? token : null
    if (!this.roomStarted) {
      this.roomStarted = true
      this.provider.connect()
      return true
    }
    const url = new URL(this.provider.url)
    if (this.roomToken !== null) url.searchParams.set('token', this.roomToken)
    else url.searchParams.delete('token')
    this.provider.url = url.toString()
    return true
  }

  // Access to the document ended: the room is left for good, the change not yet posted is dropped,
  // and nothing typed from now on is posted anywhere; the text stays shown, read-only.
  endAccess (documentId) {
    if (documentId !== this.documentId || this.destroyed) return false
    this.contentSchedule.cancel()
    this.accessEnded = true
    this.blocked = true
    this.roomToken = null
    if (this.provider) this.provider.destroy()
    this.applyEditable()
    return true
  }

  hideSavedCopy () {
    if (this.savedCopy === null) return
    this.dropSavedCopy()
    if (!this.editor.isDestroyed) this.editor.view.dom.style.display = ''
  }

  dropSavedCopy () {
    const dom = this.savedCopy.view.dom
    this.savedCopy.destroy()
    dom.remove()
    this.savedCopy = null
  }

  // Content the schema cannot hold is never replaced: the document stays read-only and
  // posts no content, so what is stored survives.
  refuse (error) {
    this.blocked = true
    this.post('debug', { message: `Stored content could not be loaded: ${error && error.message}` })
    this.postReady()
  }

  // The room (the server's, or the local one) has answered: an empty room gets the stored content.
  roomSynced () {
    if (this.loaded || this.destroyed) return
    if (this.fragment.length === 0 && this.content !== null) {
      try {
        this.editor.schema.nodeFromJSON(this.content).check()
        const seed = new Y.Doc()
        seed.clientID = seedClientId(this.documentId, this.content)
        prosemirrorJSONToYXmlFragment(this.editor.schema, this.content, seed.getXmlFragment(FRAGMENT))
        addTextHolders(this.editor.schema, seed.getXmlFragment(FRAGMENT))
        Y.applyUpdate(this.ydoc, Y.encodeStateAsUpdate(seed), SEED)
        seed.destroy()
      } catch (error) {
        this.refuse(error)
        return
      }
    }
    this.hideSavedCopy()
    this.markLoaded()
    this.postMeta()
  }

  markLoaded () {
    this.loaded = true
    this.applyEditable()
    this.postContentNow()
    this.postSelection()
    this.postReady()
  }

  postReady () {
    if (this.readyPosted) return
    this.readyPosted = true
    this.post('ready')
  }

  // A later initDocument for the open document only refreshes its settings.
  reopen (config) {
    if (typeof config.canEdit === 'boolean') this.setEditable(config.canEdit)
    if (this.readyPosted) this.post('ready')
  }

  setEditable (editable) {
    this.canEdit = !!editable
    this.applyEditable()
  }

  applyEditable () {
    if (!this.editor || this.editor.isDestroyed) return
    const editable = this.canEdit && this.loaded && !this.blocked
    if (this.editor.isEditable !== editable) this.editor.setEditable(editable, false)
    if (editable) {
      this.ydoc.transact(() => addTextHolders(this.editor.schema, this.fragment), TEXT_HOLDER)
      this.editor.commands.repairTaskIds()
    }
  }

  scheduleContent () {
    if (!this.loaded || this.blocked) return
    this.contentSchedule.changed()
  }

  // The change not posted yet goes out at once.
  flush () {
    this.contentSchedule.flush()
  }

  postContentNow () {
    this.contentSchedule.postNow()
  }

  // Posts the content; returns the length of its JSON, or null when nothing was posted. A large
  // document goes as blocks ("blocks"): the whole document in its first post, then the blocks that
  // changed since the last one, which the native side applies to what it holds. Text and JSON are
  // built from each block's cached parts.
  postContent () {
    if (!this.loaded || this.blocked || !this.editor || this.editor.isDestroyed) return null
    if (!this.textSerializers) this.textSerializers = textSerializers(this.editor.schema)
    const parts = documentParts(this.editor.state.doc, this.textSerializers, this.lastParts)
    this.lastParts = parts
    const change = {}
    let length
    if (parts && parts.jsonLength >= LARGE_CONTENT_CHARS) {
      // A line never spans two blocks: the first block with a title line has the document's.
      change.title = ''
      for (const text of parts.texts) {
        change.title = titleOf(text)
        if (change.title !== '') break
      }
      change.blocks = this.postedBlocks.next(parts)
      length = parts.jsonLength
    } else {
      this.postedBlocks.reset()
      const text = parts ? parts.text : this.editor.getText()
      const json = this.editor.getJSON()
      const jsonText = parts ? parts.jsonText : storedJsonText(json)
      change.title = titleOf(text)
      change.text = text
      if (jsonText.length >= LARGE_CONTENT_CHARS) change.jsonText = jsonText
      else change.json = json
      length = jsonText.length
    }
    // Local rooms number their updates; with a server room it counts the reloads.
    change.roomSeq = this.roomSeq
    // With a host the history goes with the content, so the page can start from it next time.
    if (this.postedHistory) Object.assign(change, this.postedHistory.next(length >= LARGE_CONTENT_CHARS))
    change.localEdit = this.localEdit
    this.localEdit = false
    this.post('contentChange', change)
    return length
  }

  // The native side lost track of the blocks posted: the next post carries the whole document.
  postWhole () {
    this.postedBlocks.reset()
    if (this.postedHistory) this.postedHistory.reset()
    this.postContentNow()
  }

  postSelection () {
    if (!this.loaded || !this.editor || this.editor.isDestroyed) return
    const state = selectionState(this.editor.state)
    const key = JSON.stringify(state)
    if (key === this.lastSelection) return
    this.lastSelection = key
    this.post('selectionChange', { state })
  }

  postMeta () {
    if (!this.meta || !this.loaded || this.meta.size === 0) return
    this.post('metaChange', { meta: this.meta.toJSON() })
  }

  updateStatus () {
    if (!this.provider) return
    let status = 'disconnected'
    if (this.refusedVector !== null) status = 'disconnected'
    else if (this.provider.wsconnected) status = this.provider.synced ? 'connected' : 'syncing'
    else if (this.provider.wsconnecting) status = 'syncing'
    if (status === this.status) return
    this.status = status
    this.post('connectionStatus', { status })
  }

  // Without flushing, the change not yet posted is dropped (the native side replaced the content).
  destroy ({ flush = true } = {}) {
    if (flush) this.flush()
    else this.contentSchedule.cancel()
    this.destroyed = true
    if (this.savedCopy !== null) this.savedCopy.destroy()
    if (this.provider) this.provider.destroy()
    if (this.editor) this.editor.destroy()
    if (this.ydoc) this.ydoc.destroy()
    this.container.replaceChildren()
  }
}
