// A static file server on 127.0.0.1 for the web tests: each mount maps a URL prefix to a folder.
// Requests that would leave a folder get 404; nothing listens beyond the loopback address.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.nmz': 'application/x-klavox',
  '.mid': 'audio/midi',
  '.wav': 'audio/wav',
  '.gif': 'image/gif',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.sf2': 'application/octet-stream',
  '.json': 'application/json',
};

// `htmlTail`, when given, is added at the end of every HTML page served: how the tests put the
// one script tag into pages that were made without it, as the browser extension does.
export async function startServer(mounts, { htmlTail = '' } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push(url.pathname);
    for (const [prefix, folder] of Object.entries(mounts)) {
      if (!url.pathname.startsWith(prefix)) continue;
      const rel = decodeURIComponent(url.pathname.slice(prefix.length));
      const file = path.resolve(folder, '.' + path.posix.normalize('/' + rel));
      if (!file.startsWith(path.resolve(folder) + path.sep) || !fs.existsSync(file) ||
          !fs.statSync(file).isFile()) break;
      const type = TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
      let body = fs.readFileSync(file);
      if (htmlTail && type.startsWith('text/html')) {
        body = Buffer.concat([body, Buffer.from(htmlTail, 'latin1')]);
      }
      // With its length, which a web archive's replay needs before it reads the file.
      res.writeHead(200, {
        'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
