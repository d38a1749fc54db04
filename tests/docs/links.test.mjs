// Every link between the README and the guides leads somewhere: the file
// exists and, with a #part, that part is one of its headings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const documents = ['README.md', ...readdirSync(join(root, 'docs'))
  .filter((name) => name.endsWith('.md')).map((name) => join('docs', name))];

// What a heading's link is called, as the usual Markdown renderers make it.
export function slug(heading) {
  return heading.trim().toLowerCase().replace(/[^\p{L}\p{N}\- ]/gu, '').replace(/ /g, '-');
}

// The text outside code: fenced blocks and inline code hold examples, not links.
function prose(text) {
  return text.replace(/^```[\s\S]*?^```/gm, '').replace(/`[^`\n]*`/g, '');
}

function headings(text) {
  return prose(text).split('\n').filter((line) => /^#{1,6} /.test(line))
    .map((line) => slug(line.replace(/^#+ /, '')));
}

function links(text) {
  return [...prose(text).matchAll(/\]\(([^)\s]+)\)/g)].map((match) => match[1]);
}

test('slugs are made as renderers make them', () => {
  assert.equal(slug('Sharing shots with other programs (FRP)'), 'sharing-shots-with-other-programs-frp');
  assert.equal(slug("The golfer's guide"), 'the-golfers-guide');
  assert.equal(slug('Benchmarks, fuzzing, soak'), 'benchmarks-fuzzing-soak');
});

for (const document of documents) {
  test(`every link in ${document} leads somewhere`, () => {
    const text = readFileSync(join(root, document), 'utf8');
    const found = links(text).filter((target) => !/^[a-z]+:/.test(target));
    assert.ok(document !== 'README.md' || found.length > 0, 'the README links to the guides');
    for (const target of found) {
      const [path, part] = target.split('#');
      const file = path === '' ? join(root, document) : resolve(dirname(join(root, document)), path);
      assert.ok(existsSync(file), `${document}: ${target}: no such file`);
      if (part !== undefined && file.endsWith('.md')) {
        assert.ok(headings(readFileSync(file, 'utf8')).includes(part),
          `${document}: ${target}: no such heading`);
      }
    }
  });
}
