#!/usr/bin/env node
// Local collaboration server for tests: Yjs sync and awareness on "/parties/main/doc-<ID>"
// (the y-websocket@2 server logic) plus POST {"action":"reset"} on the same path.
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
    if (action !== 'reset') {
      reply(response, 400, { error: 'Unknown action' })
      return
    }
    const existed = resetRoom(docName)
    reply(response, 200, { success: true, action: 'reset', room: docName.split('/').pop(), existed })
  })
})

const wss = new WebSocket.Server({ noServer: true })
wss.on('connection', (conn, request) => utils.setupWSConnection(conn, request))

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
