// The local collaboration server reads what the page's provider sends, messages over 1 MB
// (chunked frames) included, and closes a connection whose frames it cannot read.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import WebSocket from 'ws'
import * as Y from 'yjs'
import YPartyKitProvider from 'y-partykit/provider'

const server = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tests', 'support', 'collab-server.cjs')

function startServer (env = {}) {
  const child = spawn(process.execPath, [server], { env: { ...process.env, PORT: '0', ...env }, stdio: ['ignore', 'pipe', 'pipe'] })
  let errors = ''
  child.stderr.on('data', data => { errors += data })
  return new Promise((resolve, reject) => {
    let out = ''
    child.stdout.on('data', data => {
      out += data
      const match = /listening on (\S+)/.exec(out)
      if (match) resolve({ host: match[1], child, errors: () => errors })
    })
    child.on('exit', code => reject(new Error(`collab-server exited (${code}): ${errors}`)))
  })
}

function stopServer ({ child }) {
  return new Promise(resolve => {
    if (child.exitCode !== null) return resolve()
    child.on('exit', resolve)
    child.kill('SIGTERM')
  })
}

function connect (host, room, doc) {
  return new YPartyKitProvider(host, room, doc, { party: 'main', protocol: 'ws', disableBc: true, WebSocketPolyfill: WebSocket })
}

// Resolves once the document's text is `length` characters long.
function textReaches (doc, length) {
  const text = doc.getText('body')
  return new Promise(resolve => {
    const check = () => { if (text.length >= length) { doc.off('update', check); resolve() } }
    doc.on('update', check)
    check()
  })
}

// Text that does not compress into a few Yjs items' worth of bytes.
function bulk (bytes, seed) {
  let out = ''
  let state = seed
  while (out.length < bytes) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0
    out += state.toString(36)
  }
  return out.slice(0, bytes)
}

// One server for the file, one room per test; a second one with a frame limit.
let peer = null
let limited = null
before(async () => { [peer, limited] = await Promise.all([startServer(), startServer({ TOLVU_COLLAB_MAX_FRAME: '1000' })]) })
after(async () => { await Promise.all([peer, limited].filter(Boolean).map(stopServer)) })

test('a 5 MB document goes into a room in chunks and comes back whole, and so does a 1.5 MB edit', { timeout: 180000 }, async () => {
  const writer = new Y.Doc()
  const reader = new Y.Doc()
  let a = null
  let b = null
  try {
    const first = bulk(5 * 1000 * 1000, 7)
    writer.getText('body').insert(0, first)
    assert.ok(Y.encodeStateAsUpdate(writer).byteLength > 1000 * 1000 * 4)
    a = connect(peer.host, 'doc-large', writer)
    await new Promise(resolve => a.on('sync', synced => { if (synced) resolve() }))
    // A fresh client reads only what the room holds.
    b = connect(peer.host, 'doc-large', reader)
    await textReaches(reader, first.length)
    assert.equal(reader.getText('body').toString(), first)

    const second = bulk(1500 * 1000, 11)
    writer.getText('body').insert(first.length, second)
    await textReaches(reader, first.length + second.length)
    assert.equal(reader.getText('body').toString(), first + second)
    assert.doesNotMatch(peer.errors(), /Unexpected|Batch/)
  } finally {
    if (a) a.destroy()
    if (b) b.destroy()
    writer.destroy()
    reader.destroy()
  }
})

const broken = [
  ['an end without a start', ['end']],
  ['a start inside a batch', ['start', 'start']],
  ['fewer chunks than announced', ['start', 'chunk', 'end']],
  ['more chunks than announced', ['start', 'chunk', 'chunk', 'chunk']],
  ['an end that names another batch', ['start', 'chunk', 'chunk', 'other-end']],
  ['text that is no marker', ['text']]
]

for (const [name, frames] of broken) {
  test(`a connection whose frames cannot be read is closed: ${name}`, { timeout: 20000 }, async () => {
    const socket = new WebSocket(`ws://${peer.host}/parties/main/doc-broken-${frames.join('-')}`)
    await new Promise((resolve, reject) => { socket.on('open', resolve); socket.on('error', reject) })
    const closed = new Promise(resolve => socket.on('close', code => resolve(code)))
    const marker = (type, id = 'b1') => `y-pk-batch#${JSON.stringify({ id, type, size: 4, count: 2 })}`
    for (const frame of frames) {
      if (frame === 'start' || frame === 'end') socket.send(marker(frame))
      else if (frame === 'other-end') socket.send(marker('end', 'b2'))
      else if (frame === 'chunk') socket.send(new Uint8Array([0, 0]))
      else socket.send('hello')
    }
    assert.equal(await closed, 1007)
  })
}

test('a host with a frame limit closes a connection that sends a larger frame', { timeout: 20000 }, async () => {
  const socket = new WebSocket(`ws://${limited.host}/parties/main/doc-limit`)
  await new Promise((resolve, reject) => { socket.on('open', resolve); socket.on('error', reject) })
  const closed = new Promise(resolve => socket.on('close', code => resolve(code)))
  socket.on('error', () => {})
  socket.send(new Uint8Array(2000))
  assert.equal(await closed, 1009)
})
