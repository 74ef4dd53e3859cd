#!/usr/bin/env node
// Local collaboration server for tests: Yjs sync and awareness on "/parties/main/doc-<ID>"
// (the y-websocket@2 server logic) plus POST {"action":"reset"} on the same path, and for tests
// that need two clients' edits to cross, {"action":"hold"} (the room keeps what its clients send),
// {"action":"deliver"} (it takes what it kept, in order, and keeps holding) and {"action":"release"}
// (it takes what it kept and stops holding); {"action":"fail"} closes the room's connections as a
// failing server does (1011), keeping the room: what it kept from them and had not taken is lost.
// Like the hosted server, it reads the page provider's chunked frames: a message over 1 MB comes as
// a text marker 'y-pk-batch#{"id","type":"start","size","count"}', `count` binary chunks and a
// matching 'y-pk-batch#{..."type":"end"...}' marker. A frame it cannot read closes the connection.
// TOLVU_COLLAB_MAX_FRAME (bytes) makes it refuse larger frames, as a host with a frame limit does.
'use strict'

const http = require('http')
const path = require('path')

// The npm packages live in the editor page's project, installed by `npm ci` there.
const modules = process.env.TOLVU_EDITOR_MODULES ||
  path.join(__dirname, '..', '..', 'web', 'editor', 'node_modules')
const WebSocket = require(path.join(modules, 'ws'))
const utils = require(path.join(modules, 'y-websocket', 'bin', 'utils.cjs'))

const host = process.env.HOST || '127.0.0.1'
const port = Number.parseInt(process.env.PORT || '1234', 10)
const roomPath = /^\/parties\/main\/(doc-[0-9A-Za-z-]+)$/

function roomOf (url) {
  const match = roomPath.exec((url || '').split('?')[0])
  return match ? match[0].slice(1) : null
}

function reply (response, status, body) {
  response.writeHead(status, { 'Content-Type': 'application/json' })
  response.end(JSON.stringify(body))
}

// Drops the room: its clients are disconnected and the next connection starts empty.
function resetRoom (docName) {
  const doc = utils.docs.get(docName)
  if (!doc) return false
  utils.docs.delete(docName)
  for (const conn of Array.from(doc.conns.keys())) conn.close()
  doc.destroy()
  return true
}

// Rooms on hold: what their clients sent, to be taken in order on release.
const held = new Map()

const server = http.createServer((request, response) => {
  const docName = roomOf(request.url)
  if (request.method !== 'POST') {
    response.writeHead(200, { 'Content-Type': 'text/plain' })
    response.end('okay')
    return
  }
  if (!docName) {
    reply(response, 404, { error: 'Unknown room' })
    return
  }
  let body = ''
  request.setEncoding('utf8')
  request.on('data', chunk => { body += chunk })
  request.on('end', () => {
    let action = null
    try {
      const parsed = JSON.parse(body)
      if (parsed && typeof parsed === 'object') action = parsed.action
    } catch (_) {}
    if (action === 'hold' || action === 'deliver' || action === 'release') {
      const queue = held.get(docName) || []
      held.delete(docName)
      if (action !== 'release') held.set(docName, action === 'hold' ? queue : [])
      if (action !== 'hold') for (const kept of queue) kept.deliver()
      reply(response, 200, { success: true, action, room: docName.split('/').pop() })
      return
    }
    if (action === 'fail') {
      const doc = utils.docs.get(docName)
      if (doc) for (const conn of Array.from(doc.conns.keys())) conn.close(1011, 'Room failed')
      const queue = held.get(docName)
      if (queue) held.set(docName, queue.filter(kept => kept.conn.readyState === WebSocket.OPEN))
      reply(response, 200, { success: true, action, room: docName.split('/').pop() })
      return
    }
    if (action !== 'reset') {
      reply(response, 400, { error: 'Unknown action' })
      return
    }
    const existed = resetRoom(docName)
    reply(response, 200, { success: true, action: 'reset', room: docName.split('/').pop(), existed })
  })
})

const BATCH_SENTINEL = 'y-pk-batch#'

function parseMarker (text) {
  const marker = JSON.parse(text.slice(BATCH_SENTINEL.length))
  if (!marker || (marker.type !== 'start' && marker.type !== 'end') ||
      !Number.isInteger(marker.size) || !Number.isInteger(marker.count)) {
    throw new Error(`Unexpected batch marker: ${text}`)
  }
  return marker
}

// Turns the frames of one connection into whole messages; throws on a frame it cannot read.
function chunkReader (receive) {
  let start = null
  let chunks = []
  return (data, isBinary) => {
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
    if (!isBinary) {
      const text = Buffer.from(bytes).toString('utf8')
      if (!text.startsWith(BATCH_SENTINEL)) throw new Error('Unexpected text frame')
      const marker = parseMarker(text)
      if (marker.type === 'start') {
        if (start !== null) throw new Error('Batch started inside a batch')
        start = marker
        chunks = []
        return
      }
      if (start === null || start.id !== marker.id || start.count !== marker.count || start.size !== marker.size) {
        throw new Error('Batch end does not match its start')
      }
      const size = chunks.reduce((sum, chunk) => sum + chunk.byteLength, 0)
      if (chunks.length !== marker.count || size !== marker.size) throw new Error('Batch is incomplete')
      const whole = new Uint8Array(size)
      let offset = 0
      for (const chunk of chunks) {
        whole.set(chunk, offset)
        offset += chunk.byteLength
      }
      start = null
      chunks = []
      receive(whole)
    } else if (start !== null) {
      if (chunks.length >= start.count) throw new Error('Batch has more chunks than announced')
      chunks.push(bytes.slice())
    } else {
      receive(bytes)
    }
  }
}

const maxFrame = Number.parseInt(process.env.TOLVU_COLLAB_MAX_FRAME || '0', 10)
const wss = new WebSocket.Server({ noServer: true, ...(maxFrame > 0 ? { maxPayload: maxFrame } : {}) })
wss.on('connection', (conn, request) => {
  // A refused frame closes the connection (1009 and the like); the error is that close's reason.
  conn.on('error', error => console.error(`collab-server: ${error.message}`))
  utils.setupWSConnection(conn, request)
  // The Yjs handler reads whole messages: it gets them from the chunk reader.
  const handlers = conn.listeners('message')
  conn.removeAllListeners('message')
  const docName = roomOf(request.url)
  const read = chunkReader(message => {
    const deliver = () => {
      for (const handler of handlers) handler.call(conn, message.buffer.slice(message.byteOffset, message.byteOffset + message.byteLength), true)
    }
    if (held.has(docName)) held.get(docName).push({ conn, deliver })
    else deliver()
  })
  conn.on('message', (data, isBinary) => {
    try {
      read(data, isBinary)
    } catch (error) {
      console.error(`collab-server: ${error.message}`)
      conn.close(1007, 'Unreadable frame')
    }
  })
})

server.on('upgrade', (request, socket, head) => {
  if (!roomOf(request.url)) {
    socket.destroy()
    return
  }
  wss.handleUpgrade(request, socket, head, ws => wss.emit('connection', ws, request))
})

server.listen(port, host, () => {
  // Test drivers wait for this line before they connect.
  console.log(`collab-server listening on ${host}:${server.address().port}`)
})

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    for (const client of wss.clients) client.terminate()
    server.close(() => process.exit(0))
    setTimeout(() => process.exit(0), 500).unref()
  })
}
