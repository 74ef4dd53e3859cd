#!/usr/bin/env node
// An independent Yjs client for tests: joins the room "doc-<ID>" of the local collaboration
// server, optionally adds a paragraph of its own, and prints the room's text as one JSON line
// ({"text": ...}) after it has synced and after every change, until it is stopped.
// Usage: node yjs-client.cjs <host:port> <room> [paragraph text]
'use strict'

const path = require('path')

const modules = process.env.TOLVU_EDITOR_MODULES ||
  path.join(__dirname, '..', '..', 'web', 'editor', 'node_modules')
const WebSocket = require(path.join(modules, 'ws'))
const Y = require(path.join(modules, 'yjs'))
const { WebsocketProvider } = require(path.join(modules, 'y-websocket'))

const [host, room, paragraph] = process.argv.slice(2)
if (!host || !room) {
  console.error('usage: yjs-client.cjs <host:port> <room> [paragraph text]')
  process.exit(2)
}

const doc = new Y.Doc()
const fragment = doc.getXmlFragment('default')

// The text of each block on a line of its own, as the editor shows it.
function textOf (node) {
  if (node instanceof Y.XmlText) return node.toString().replace(/<[^>]*>/g, '')
  return node.toArray().map(textOf).join('')
}
const roomText = () => fragment.toArray().map(textOf).join('\n')
const report = () => console.log(JSON.stringify({ text: roomText() }))

const provider = new WebsocketProvider(`ws://${host}/parties/main`, room, doc, {
  WebSocketPolyfill: WebSocket,
  disableBc: true
})

let synced = false
provider.on('sync', isSynced => {
  if (!isSynced || synced) return
  synced = true
  if (paragraph) {
    doc.transact(() => {
      const block = new Y.XmlElement('paragraph')
      const text = new Y.XmlText()
      fragment.push([block])
      block.insert(0, [text])
      text.insert(0, paragraph)
    })
  }
  report()
  doc.on('update', report)
})

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    provider.destroy()
    process.exit(0)
  })
}
