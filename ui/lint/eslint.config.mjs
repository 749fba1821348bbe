// Lint of the page: the page's own modules run in the web view, its tests
// under node. Only names that do not exist and names nothing uses are
// errors; the page has no other house rules.
import globals from 'globals';

const regole = {
  'no-undef': 'error',
  'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
};

export default [
  { ignores: ['**/node_modules/**', 'lint/**'] },
  {
    files: ['**/*.js', '**/*.mjs'],
    languageOptions: { ecmaVersion: 2023, sourceType: 'module', globals: { ...globals.browser } },
    rules: regole,
  },
  {
    files: ['test/**/*.js', 'test/**/*.mjs'],
    languageOptions: { globals: { ...globals.node } },
  },
];
